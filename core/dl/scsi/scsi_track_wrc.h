// The track write-read-compare of the recorders: 16 blocks of a pattern
// written behind the media stamp at the next writable address, the first
// read back and compared, twice; a failed attempt asks for other media once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_recording.h"

namespace scsimod {
enum : uint16_t { kTrackWRCNumber = 36 };
// The block a fixed-address DVD-RAM drive is written at.
constexpr uint32_t kFixedWriteAddress = 0x100000;
}  // namespace scsimod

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
