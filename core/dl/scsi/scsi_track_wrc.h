// The tests of the recorders and DVD readers: the track write-read-compare
// at the next writable address, blanking, the reference-disc DVD read, and
// the DVD+R write-read-compare and stamp search.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_test_base.h"

class RecorderDevice;

namespace scsimod {

enum : uint16_t {
    kTrackWRCNumber = 36,
    kReadDVDNumber = 22,
    kPlusRWRCNumber = 40,
    kPlusRStampNumber = 41,
    kCodeModeSense = 47,
    kCodeModeSelect = 48,
    kCodeSyncCache = 49,
    kCodeNoWritableAddress = 59,
};

// The block a fixed-address DVD-RAM drive is written at.
constexpr uint32_t kFixedWriteAddress = 0x100000;

}  // namespace scsimod

// Writes 16 blocks of a pattern behind the media stamp at the next writable
// address, reads the first back and compares, twice; a failed attempt asks
// for other media once.
class TrackWRCTest : public MediaBaseTest {
public:
    TrackWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);
    ~TrackWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXCheckBox* SetSpeedControl() const { return set_speed_.get(); }
    const std::string& GetMediaStamp() const { return stamp_; }
    bool IsFixedAddress() const { return fixed_address_; }
    bool IsNoCacheSync() const { return no_cache_sync_; }

private:
    int WriteParameters(SENSE_AREA* sense, uint16_t* code);
    int Passes(SENSE_AREA* sense, uint16_t* code);
    int WriteStep(uint32_t address, SENSE_AREA* sense, uint16_t* code);
    int ReadCompareStep(uint32_t address, SENSE_AREA* sense, uint16_t* code);
    scsimod::RetryRecord Record() const;
    uint32_t Address(SENSE_AREA* sense);

    RecorderDevice* recorder_;
    bool fixed_address_ = false;
    bool no_cache_sync_ = false;
    std::string stamp_;
    uint8_t pattern_ = 0;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> set_speed_;
};

// Blanks the disc in the drive.
class BlankMedia : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~BlankMedia() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> seconds_;
};

// Reads two blocks of the manufacturing reference DVD and checks three
// bytes of each.
class ReadDVDTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~ReadDVDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};

// Writes one stamped block of random data at the next writable address of a
// DVD+R (or the last block of a formatted DVD+RW), reads it back and
// compares, talking the operator through replacing unusable media.
class TrackDVDPLUSRWRCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TrackDVDPLUSRWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const std::string& GetMediaStamp() const { return stamp_; }

private:
    // 1 passed, 0 failed, 2 the operator kept the unusable medium, -1 ended.
    int Cycle(int r, SENSE_AREA* sense, uint16_t* code);
    void Step(const char* text, int32_t percent);
    std::string stamp_;
    int queries_ = 0;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};

// Walks a DVD+R down from its next writable address to the last block that
// begins with a media stamp and says what it found.
class LookDVDPLUSRStampTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~LookDVDPLUSRStampTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    int Search(SENSE_AREA* sense, uint16_t* code);
    std::string prefix_ = "QX ZVX";
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
