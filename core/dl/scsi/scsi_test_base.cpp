/*
 * Gives storage tests one way to register, to fetch texts and to report how a run ended. In the
 * report methods a result of 0 becomes an error record, opened in the event list under three keys,
 * filled with the items that apply and then posted; other results go on to DiagnosticTest.
 * ReportResult is the plain case of ReportBlockResult, while ReportMciResult and PostFailure build
 * records of their own. Without an event list or a record, the failed text still appears but no
 * error is posted.
 */
#include "scsi_test_base.h"

#include "dl_text.h"
#include "scsi_storage_messages.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

enum : uint32_t {
    kCopyProtectionHint = 2018,
    kBlockLabel = 2708,
    kSenseKeyLabel = 2711,
    kSenseCodeLabel = 2712,
    kSenseQualifierLabel = 2723,
    kHostStatusLabel = 2754,
    kSenseByte15Label = 2772,
    kMciCodeLabel = 2630,
    kSenseKeyKey = 7200,
    kSenseCodeKey = 7201,
    kSenseQualifierKey = 7202,
    kBlockKey = 7203,
    kMciCodeKey = 7207,
    kHostStatusKey = 7229,
    kSenseByte15Key = 7245,
};

}  // namespace

StorageTest::StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), storage_(device) {}

bool StorageTest::RegisterStorageRecord(const ZVXTestParametersRecord* parameters, const RecordFields& fields) {
    // The media flag needs both sides: a test can waive it, but cannot set it for a device that
    // needs no media. An offset of -1 stands for no parameter block.
    return RegisterRecord({.categoryMask = kStorageCategory,
                           .userLevels = fields.userLevels,
                           .interactive = fields.interactive,
                           .remote = fields.remote,
                           .media = fields.media && storage_->NeedsMedia(),
                           .multiThread = fields.multiThread,
                           .multiTaskMask = fields.multiTaskMask,
                           .parameterOffset = parameters ? parameters->GetOffset() : -1});
}

int32_t StorageTest::ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    // The class name is needed here: an unqualified call would come back to this method without
    // end.
    if (result != 0) return DiagnosticTest::ReportResult(result, key1, key2, key3);
    SENSE_AREA none{};
    // Empty sense, block -1 and two zero values make every optional item drop out, so the record
    // is left with the three keys.
    return ReportBlockResult(0, key1, key2, key3, none, -1, 0, 0);
}

int32_t StorageTest::ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                       const SENSE_AREA& sense, int64_t block, uint32_t actual, uint32_t expected) {
    if (result != 0) return DiagnosticTest::ReportResult(result, key1, key2, key3);
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    // Only -1 means no block, so a failure at block 0 is still recorded with its number.
    if (block != -1) record->AddUnsignedItemById(kBlockKey, kBlockLabel, static_cast<uint32_t>(block), 0);
    // The values go in as a pair unless both are 0: expected 0 with actual 5 records both.
    if (expected || actual) {
        record->AddUnsignedItemById(kDLExpectedValueNameId, DL_STR_EXPECTED_VALUE, expected, 0);
        record->AddUnsignedItemById(kDLActualValueNameId, DL_STR_ACTUAL_VALUE, actual, 0);
    }
    if (sense.sense_key || sense.asc || sense.ascq) {
        record->AddUnsignedItem8ById(kHostStatusKey, kHostStatusLabel, sense.host_status, 1);
        record->AddTextItemById(static_cast<uint16_t>(HostStatusTextId(sense.host_status)));
        const uint8_t bytes[6] = {sense.sense_key, sense.asc, sense.ascq,
                                  sense.specific[0], sense.specific[1], sense.specific[2]};
        // The three arrays run in step and must keep the same order: index 4 pairs specific[1]
        // with key 7246 and label 2773.
        const uint16_t keys[6] = {kSenseKeyKey, kSenseCodeKey, kSenseQualifierKey,
                                  kSenseByte15Key, kSenseByte15Key + 1, kSenseByte15Key + 2};
        const uint16_t labels[6] = {kSenseKeyLabel, kSenseCodeLabel, kSenseQualifierLabel,
                                    kSenseByte15Label, kSenseByte15Label + 1, kSenseByte15Label + 2};
        for (int i = 0; i < 6; ++i) record->AddUnsignedItem8ById(keys[i], labels[i], bytes[i], 1);
        // The text is looked up by both codes in one number, asc in the high byte: 0x3A and 0x01
        // give 0x3A01.
        record->AddTextItemById(static_cast<uint16_t>(SenseTextId(uint32_t(sense.asc) << 8 | sense.ascq)));
        if (sense.asc == 0x6F) record->AddTextItemById(kCopyProtectionHint);
    }
    return PostError(record);
}

int32_t StorageTest::ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code) {
    if (result != 0) return DiagnosticTest::ReportResult(result, key1, key2, key3);
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* record = list ? list->NewError(key1, key2, key3) : nullptr;
    if (!record) return 0;
    if (mci_code) {
        record->AddUnsignedItem16ById(kMciCodeKey, kMciCodeLabel, mci_code, 0);
        // The lookup takes a signed code, so 0xFFFF is looked up as -1.
        record->AddTextItemById(static_cast<uint16_t>(MciErrorTextId(static_cast<int16_t>(mci_code))));
    }
    return PostError(record);
}

// The callback runs once, after the record is made and before it is posted, and not at all if no
// record can be made.
void StorageTest::PostFailure(uint16_t key1, uint16_t key2, uint16_t key3,
                              const std::function<void(VErrorClass&)>& add) {
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* record = list ? list->NewError(key1, key2, key3) : nullptr;
    if (!record) return;
    add(*record);
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    PostError(record);
}

void StorageTest::PostReason(const std::string& why) {
    PostStatusLine(why.c_str(), kEveryLevel, true);
    PostLogText(why.c_str(), kEveryLevel);
}

int StorageTest::PostWriteRefused() {
    PostReason(ModuleString(kWriteRefusedText));
    return -1;
}

std::string StorageTest::ModuleString(uint32_t id) const {
    // Zeroed beforehand, so a load that writes nothing yields an empty string.
    char text[512] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

std::string StorageTest::TitledText(uint32_t id) const {
    char title[256] = {}, text[512] = {};
    dlfw::copy_text(title, sizeof title, GetMsgEx(GetDevice()->GetTitleHandle()));
    // The module string itself serves as the format, with the title as its one argument.
    dlfw::format_text(text, sizeof text, ModuleString(id).c_str(), {title});
    return text;
}
