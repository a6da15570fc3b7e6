// The test base of the storage module and the block engine the media tests
// stand on: error reports with the unit's sense data, the retry and block
// range controls, the medium's geometry before a run, and the kernels that
// walk a block-address iterator reading or verifying one block at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "block_iterators.h"
#include "dl_framework.h"
#include "scsi_storage_device.h"

namespace scsimod {

// User-level masks of the parameter controls and status lines: every level,
// none (hidden), all but the end and advanced users, all but the end user,
// all but the two factory levels, the developer's detail lines.
inline constexpr int32_t kEveryLevel = -1;
inline constexpr int32_t kHidden = 0;
inline constexpr int32_t kNotEndUsers = -4;
inline constexpr int32_t kNotEndUserOnly = -2;
inline constexpr int32_t kNotFactory = -13;
inline constexpr int32_t kDetailMask = 64;

// Failure codes, the third error key.
enum : uint16_t {
    kCodeReadFailed = 1,
    kCodeMediaRemovalNotSeen = 6,
    kCodeVerifyFailed = 9,
    kCodeWrongMedia = 15,
    kCodeNotReady = 31,
    kCodeReadRetryPassed = 38,
    kCodeVerifyRetryPassed = 41,
    kCodeNoMedia = 57,
};

// Test numbers, the second error key.
enum : uint16_t {
    kSeqReadTestNumber = 3,
    kAutoInsertTestNumber = 9,
    kSeqVerifyTestNumber = 16,
    kTestUnitReadyNumber = 27,
};

// The media types a test can ask for, in the order the media box lists them.
enum class MediaType : uint8_t {
    kCd,
    kCdrw,
    kDvd,
    kDvdRw,
    kDvdPlusRw,
    kDvdPlusR,
    kCdROrCdrw,
    kDvdROrDvdRw,
    kDvdRam,
    k720K,
    k144M,
    k120M,
    kTape,
    kOptical,
    kZip,
    kJaz,
};
constexpr int kMediaTypeCount = 16;
constexpr int kWriteSpeedCount = 7;

// Profiles GetMediaProfile answers besides a unit's own.
constexpr uint16_t kProfileNoMedia = 0xEEEE;
constexpr uint16_t kProfileWritableCd = 0xBBBB;

}  // namespace scsimod

class StorageTest : public DiagnosticTest {
public:
    StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);

    // What a storage test's record says besides the storage category, the
    // offset of its parameter block and, unless left out, the device's
    // needs-media flag.
    struct RecordFields {
        uint32_t userLevels = ZVX_UL_ALL;
        bool interactive = false;
        bool remote = false;
        bool media = true;
        bool multiThread = true;
        uint32_t multiTaskMask = 0;
    };
    bool RegisterStorageRecord(const ZVXTestParametersRecord* parameters, const RecordFields& fields);

    void SetTestNumber(int16_t n) { test_number_ = n; }
    int16_t GetTestNumber() const { return test_number_; }
    StorageDevice* GetStorageDevice() const { return storage_; }

    // Result 0 posts an error with the three keys (and, for a block, the
    // block, the values and the sense data); -1 aborted; other passed.
    int32_t ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    int32_t ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, const SENSE_AREA& sense,
                              int64_t block, uint32_t actual, uint32_t expected);
    // As ReportResult; a failure with an MCI code carries the code and its text.
    int32_t ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code);

private:
    StorageDevice* storage_;
    int16_t test_number_ = 0;
};

class MediaBaseTest : public StorageTest {
public:
    using StorageTest::StorageTest;
    ~MediaBaseTest() override;

    // Reads the medium's geometry, retrying until the time-out for a unit
    // that has not yet a block size.
    void RefreshMedia(uint32_t timeout_ms);
    // Non-zero when the medium has a block size after at most one prompt.
    int InsertMediaPrompt();
    // A range inside the data area; -1 means the area's end, a maximum of -1
    // its last block.
    void ClampRange(int64_t start, int64_t end, int64_t maximum, uint32_t* s, uint32_t* e, uint32_t* m) const;
    // A range inside the data area and its direction; -1 means "the end".
    void ClampDirectedRange(int64_t start, int64_t end, uint32_t* s, uint32_t* e, bool* increasing) const;

    // One entry of a test's parameter area: a group of the base's controls
    // (retry, verify-medium, media-type, remove-medium, write-speed) or a
    // control of the test's own, with the values it is added with.
    struct Param {
        enum class Kind : uint8_t { kRetry, kVerifyMedia, kMediaTypes, kRemoveMedia, kWriteSpeeds, kSpin, kCheck };
        Kind kind;
        int32_t mask;
        ZVXSpinButton* spin = nullptr;
        ZVXCheckBox* check = nullptr;
        int32_t title = 0, minimum = 0, maximum = 0, quick = 0, longTest = 0, base = 10;

        static Param Retry(int32_t mask) { return {Kind::kRetry, mask}; }
        static Param VerifyMedia(int32_t mask) { return {Kind::kVerifyMedia, mask}; }
        static Param MediaTypes(int32_t mask) { return {Kind::kMediaTypes, mask}; }
        static Param RemoveMedia(int32_t mask) { return {Kind::kRemoveMedia, mask}; }
        static Param WriteSpeeds(int32_t mask) { return {Kind::kWriteSpeeds, mask}; }
        static Param Spin(ZVXSpinButton* c, int32_t title, int32_t minimum, int32_t maximum, int32_t quick,
                          int32_t longTest, int32_t base, int32_t mask) {
            return {Kind::kSpin, mask, c, nullptr, title, minimum, maximum, quick, longTest, base};
        }
        static Param Check(ZVXCheckBox* c, int32_t title, uint8_t quick, uint8_t longTest, int32_t mask) {
            return {Kind::kCheck, mask, nullptr, c, title, 0, 0, quick, longTest};
        }
        static Param Spin(const std::unique_ptr<ZVXSpinButton>& c, int32_t title, int32_t minimum, int32_t maximum,
                          int32_t quick, int32_t longTest, int32_t base, int32_t mask) {
            return Spin(c.get(), title, minimum, maximum, quick, longTest, base, mask);
        }
        static Param Check(const std::unique_ptr<ZVXCheckBox>& c, int32_t title, uint8_t quick, uint8_t longTest,
                           int32_t mask) {
            return Check(c.get(), title, quick, longTest, mask);
        }
        // The retry, verify-medium and media-type groups, the entries given,
        // then the remove-medium group: the layout of most media tests.
        static std::vector<Param> Framed(int32_t retryMask, int32_t mediaMask, std::vector<Param> own);
    };
    // The test's block of the entries, in their order; false when one could
    // not be written (every entry is still tried).
    bool WriteParameterBlock(ZVXTestParametersRecord& record, const std::vector<Param>& entries);

    bool AddRetryControls(int32_t mask);
    bool IsPassOnRetryPass() const;
    uint8_t GetRetryTotal() const;
    bool HasRetryControls() const { return retry_total_ != nullptr; }

    // The medium checks before and after a run.
    bool AddVerifyMediaControl(int32_t mask);
    bool AddMediaTypeControls(int32_t mask);
    bool AddRemoveMediaControl(int32_t mask);
    bool AddWriteSpeedControls(int32_t mask);
    bool IsVerifyMediaChecked() const { return verify_media_ && verify_media_->IsChecked(); }
    bool IsRemoveMediaChecked() const { return remove_media_ && remove_media_->IsChecked(); }
    bool HasVerifyMediaControl() const { return verify_media_ != nullptr; }
    bool HasRemoveMediaControl() const { return remove_media_ != nullptr; }
    bool HasMediaTypeControls() const { return media_box_ != nullptr; }
    bool HasWriteSpeedControls() const { return speed_box_ != nullptr; }
    const ZVXCheckBox* VerifyMediaControl() const { return verify_media_.get(); }
    const ZVXCheckBox* RemoveMediaControl() const { return remove_media_.get(); }
    const ZVXItemText* MediaTypeItem(scsimod::MediaType type) const;
    const ZVXItemText* WriteSpeedItem(int index) const;
    // The code of the first chosen write speed; 0 when none is chosen.
    uint8_t GetWriteSpeed() const;

    // Non-zero when the medium is of the chosen type, after up to two
    // prompts to insert it.
    int VerifyMediaType(uint32_t timeout_ms);
    // 1 when the medium found is the one expected; sets both media ids.
    int CheckMediaType();
    // The current profile of an optical unit's medium.
    uint16_t GetMediaProfile();
    uint32_t GetInsertMediaPromptId() const;
    bool IsMediaAbsent();
    // Asks for the medium to be taken out until it is, when the test says so.
    void RemoveMediaIfAsked();
    // The medium step before a run: the type check when asked for, else the
    // insert prompt; 0 with the code (15 or 57) set when it fails.
    int PrepareMedia(uint32_t verify_timeout_ms, uint16_t* code);
    uint32_t GetExpectedMedia() const { return expected_media_; }
    uint32_t GetFoundMedia() const { return found_media_; }

    // A wrong medium (code 15) is reported with the media expected and found;
    // everything else as the storage test reports it.
    int32_t ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    int32_t ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, const SENSE_AREA& sense,
                              int64_t block, uint32_t actual, uint32_t expected);
    int32_t ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code);

    void SetIterator(blockiter::Iterator* it) { iterator_.reset(it); }
    void ReleaseIterator() { iterator_.reset(); }

protected:
    scsimod::RetryRecord NewRetryRecord() const;
    // The loop of every kernel: progress, one transfer a round, the next
    // position while the transfer passed and the iterator has more.
    template <class Transfer>
    int Walk(uint32_t status_id, SENSE_AREA* sense, uint16_t* code, int64_t* block, Transfer transfer);

    // A module string, and one with the device's title for its "%s".
    std::string ModuleString(uint32_t id) const;
    std::string TitledText(uint32_t id) const;
    // The expected media of the media box: the first chosen item in the
    // order the check takes them; none chosen is optical media.
    scsimod::MediaType ExpectedMediaType() const;
    int32_t ReportWrongMedia(uint16_t key1, uint16_t key2, uint16_t key3);

    std::unique_ptr<blockiter::Iterator> iterator_;
    uint32_t expected_media_ = 0;
    uint32_t found_media_ = 0;
    std::unique_ptr<ZVXCheckBox> verify_media_;
    std::unique_ptr<ZVXCheckBox> remove_media_;
    std::unique_ptr<ZVXComboBox> media_box_;
    std::unique_ptr<ZVXItemText> media_items_[scsimod::kMediaTypeCount];
    std::unique_ptr<ZVXComboBox> speed_box_;
    std::unique_ptr<ZVXItemText> speed_items_[scsimod::kWriteSpeedCount];
    ZVXCheckBox* retry_pass_ = nullptr;
    ZVXSpinButton* retry_total_ = nullptr;
    ZVXCheckBox* new_start_block_ = nullptr;
};

class ReadTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    // 1 passed, 0 failed (code and block set), -1 terminated.
    int ReadBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block);
    // With the check on, the read is of the manufacturing test block alone,
    // compared with its pattern.
    void SetMfgCheck(bool on) { mfg_check_ = on; }
    static uint8_t GetMfgPatternByte(uint32_t block);

private:
    int ReadMfgBlock(SENSE_AREA* sense, uint16_t* code, int64_t* block);
    bool mfg_check_ = false;
};

class VerifyTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetVerifySize(uint16_t n) { blocks_per_verify_ = n ? n : 1; }
    // No verify reaches past this block: the last one is shortened.
    void SetVerifyLimit(uint32_t last) { verify_limit_ = last; }
    int VerifyBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint16_t blocks_per_verify_ = 1;
    uint32_t verify_limit_ = UINT32_MAX;
};

// Waits for the unit to become ready.
class TestUnitRdy : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TestUnitRdy() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* seconds_ = nullptr;
};

// Reads the medium from a start to an end block, every Increment-th block
// unless the factory line asks for every one.
class SeqReadTest : public ReadTest {
public:
    using ReadTest::ReadTest;
    ~SeqReadTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
    ZVXCheckBox* verify_data_ = nullptr;
};

// Verifies the medium with the unit's VERIFY command, VerSize blocks a command.
class SeqVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqVerifyTest() override;
    const ZVXSpinButton* VerifySizeControl() const { return size_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* size_ = nullptr;
};

// Ejects the medium and checks that the drive notices it is gone.
class AutoInsertTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~AutoInsertTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One eject, prompt and reload; 1 when the removal was seen.
    int EjectAndCheck(SENSE_AREA* sense, uint16_t* code);
    const ZVXSpinButton* RetriesControl() const { return retries_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* recovery_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};

namespace scsimod {

enum : uint16_t {
    kCodeWriteFailed = 2,
    kCodeCompareFailed = 4,
    kCodeWriteRetryPassed = 39,
    kCodeMfgMismatch = 10,
};

// The byte every pattern-writing test writes unless told otherwise.
constexpr uint8_t kDefaultPattern = 0xAA;

// The last data block the block ranges offer at identification: 2000 when
// no medium is known yet.
int32_t RangeEnd(const StorageDevice* device);
// "QX ZVX " and the clock's local time as ctime writes it (32 characters).
std::string FormMediaStamp();

}  // namespace scsimod

// Reads each block, writes the pattern over it, reads it back, compares and
// writes the saved data back. A write the gate refuses ends the walk
// aborted, before anything was written.
class RWCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetPattern(uint8_t byte) { pattern_ = byte; }
    uint8_t GetPattern() const { return pattern_; }
    // 1 passed, 0 failed (code and block set), -1 terminated or refused.
    int ReadWriteCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint8_t pattern_ = scsimod::kDefaultPattern;
};

// Writes the pattern (or a random byte a block) behind the media stamp,
// reads it back and compares; the blocks' data is lost.
class WRCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetPattern(uint8_t byte) { pattern_ = byte; }
    void SetRandomPattern(bool on) { random_pattern_ = on; }
    // "QX ZVX " and the time of the call as ctime writes it (32 characters).
    void MakeMediaStamp();
    const std::string& GetMediaStamp() const { return stamp_; }
    int WriteReadCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint8_t pattern_ = scsimod::kDefaultPattern;
    bool random_pattern_ = false;
    std::string stamp_;
};
