// The storage module's test base: a test of a storage device, with the
// record every storage test registers, the module's texts, and the error
// reports that carry the unit's sense data, a block and an MCI code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "dl_framework.h"
#include "scsi_ids.h"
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
// The levels of records: all but the end and advanced users (the controls'
// kNotEndUsers); advanced and factory users only, for the tests that put
// the data back.
inline constexpr uint32_t kNotEndUserLevels = static_cast<uint32_t>(kNotEndUsers);
inline constexpr uint32_t kAdvancedAndFactory = 14;

// Failure codes, the third error key.
enum : uint16_t {
    kCodeReadFailed = 1,
    kCodeMediaRemovalNotSeen = 6,
    kCodeVerifyFailed = 9,
    kCodeWrongMedia = 15,
    kCodeNotReady = 31,
    kCodeReadRetryPassed = 38,
    kCodeNoMemory = 27,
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

    // A module string, and one with the device's title for its "%s".
    std::string ModuleString(uint32_t id) const;
    std::string TitledText(uint32_t id) const;

    // Result 0 posts an error with the three keys (and, for a block, the
    // block, the values and the sense data); -1 aborted; other passed.
    int32_t ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    int32_t ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, const SENSE_AREA& sense,
                              int64_t block, uint32_t actual, uint32_t expected);
    // As ReportResult; a failure with an MCI code carries the code and its text.
    int32_t ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code);
    // A failure with items of the test's own, added to the record before it
    // is posted.
    void PostFailure(uint16_t key1, uint16_t key2, uint16_t key3, const std::function<void(VErrorClass&)>& add);
    // Why a run ends as it does, on the status line and in the log.
    void PostReason(const std::string& why);
    // A change the write gate held back ends the run aborted, with the
    // reason: -1.
    int PostWriteRefused();

private:
    StorageDevice* storage_;
    int16_t test_number_ = 0;
};
