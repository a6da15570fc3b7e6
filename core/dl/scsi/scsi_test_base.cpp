#include "scsi_test_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_random.h"
#include "dl_text.h"
#include "platform/clock.h"
#include "scsi_storage_messages.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

constexpr uint32_t kCapacityRetryMs = 100;
constexpr uint32_t kDefaultLastBlock = 2000;

enum : uint32_t {
    kCopyProtectionHint = 2018,
    kVerifyingText = 2022,
    kReadingText = 2023,
    kInitializingText = 2007,
    kQueryingDriveText = 2011,
    kTestFailedText = 2037,
    kInsertMediaText = 2127,
    kStartBlockTitle = 2202,
    kEndBlockTitle = 2203,
    kIncrementTitle = 2201,
    kVerifySizeTitle = 2206,
    kSecondsTitle = 2251,
    kRetryPassTitle = 2261,
    kRetryTotalTitle = 2262,
    kNewStartBlockTitle = 2270,
    kBlockLabel = 2708,
    kSenseKeyLabel = 2711,
    kSenseCodeLabel = 2712,
    kSenseQualifierLabel = 2723,
    kHostStatusLabel = 2754,
    kSenseByte15Label = 2772,
    kRetryPassKey = 7104,
    kRetryTotalKey = 7127,
    kNewStartBlockKey = 7164,
    kSenseKeyKey = 7200,
    kSenseCodeKey = 7201,
    kSenseQualifierKey = 7202,
    kBlockKey = 7203,
    kHostStatusKey = 7229,
    kSenseByte15Key = 7245,
    kStartBlockKey = 7590,
    kEndBlockKey = 7591,
    kIncrementKey = 7592,
    kVerifySizeKey = 7594,
    kSecondsKey = 7595,
    kVerifyDataKey = 7599,
    kVerifyDataTitle = 2207,
    kRetriesKey = 7589,
    kRecoveryKey = 7593,
    kRetriesTitle = 2208,
    kRecoveryTitle = 2256,
    kEjectingText = 2008,
    kVerifyingRemovalText = 2009,
    kRemoveAndOkText = 2010,
};

std::string module_text(const DiagnosticLibrary* lib, uint32_t id) {
    char text[512] = {};
    lib->LoadModuleString(id, text, sizeof text);
    return text;
}

// "%s" of a module string with the device's title.
std::string with_title(const DiagnosticTest& t, uint32_t id) {
    char title[256] = {}, text[512] = {};
    dlfw::copy_text(title, sizeof title, GetMsgEx(t.GetDevice()->GetTitleHandle()));
    dlfw::format_text(text, sizeof text, module_text(t.GetLibrary(), id).c_str(), {title});
    return text;
}

uint32_t ClampTo32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); }

// The last data block as the block ranges offer it at identification time.
int32_t range_end(const StorageDevice* d) {
    const uint32_t a = d->GetLastDataBlock() ? d->GetLastDataBlock() : kDefaultLastBlock;
    return static_cast<int32_t>(std::min<uint32_t>(a, INT32_MAX));
}

bool keyword_has(const DiagnosticDevice* d, const char* what) { return std::strstr(d->GetKeyword(), what) != nullptr; }

}  // namespace

StorageTest::StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), storage_(device) {}

bool StorageTest::RegisterStorageRecord(const ZVXTestParametersRecord* parameters, const RecordFields& fields) {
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
    if (result != 0) return DiagnosticTest::ReportResult(result, key1, key2, key3);
    SENSE_AREA none{};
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
    if (block != -1) record->AddUnsignedItemById(kBlockKey, kBlockLabel, static_cast<uint32_t>(block), 0);
    if (expected || actual) {
        record->AddUnsignedItemById(kDLExpectedValueNameId, DL_STR_EXPECTED_VALUE, expected, 0);
        record->AddUnsignedItemById(kDLActualValueNameId, DL_STR_ACTUAL_VALUE, actual, 0);
    }
    if (sense.sense_key || sense.asc || sense.ascq) {
        record->AddUnsignedItem8ById(kHostStatusKey, kHostStatusLabel, sense.host_status, 1);
        record->AddTextItemById(static_cast<uint16_t>(HostStatusTextId(sense.host_status)));
        const uint8_t bytes[6] = {sense.sense_key, sense.asc, sense.ascq,
                                  sense.specific[0], sense.specific[1], sense.specific[2]};
        const uint16_t keys[6] = {kSenseKeyKey, kSenseCodeKey, kSenseQualifierKey,
                                  kSenseByte15Key, kSenseByte15Key + 1, kSenseByte15Key + 2};
        const uint16_t labels[6] = {kSenseKeyLabel, kSenseCodeLabel, kSenseQualifierLabel,
                                    kSenseByte15Label, kSenseByte15Label + 1, kSenseByte15Label + 2};
        for (int i = 0; i < 6; ++i) record->AddUnsignedItem8ById(keys[i], labels[i], bytes[i], 1);
        record->AddTextItemById(static_cast<uint16_t>(SenseTextId(uint32_t(sense.asc) << 8 | sense.ascq)));
        if (sense.asc == 0x6F) record->AddTextItemById(kCopyProtectionHint);
    }
    return PostError(record);
}

MediaBaseTest::~MediaBaseTest() {
    delete retry_pass_;
    delete retry_total_;
    delete new_start_block_;
}

void MediaBaseTest::RefreshMedia(uint32_t timeout_ms) {
    StorageDevice* d = GetStorageDevice();
    if (d->ChecksMedia()) {
        PostStatusLineId(kInitializingText, kEveryLevel, true);
        CheckTerminate();
        const uint64_t start = plat::tick_count64();
        MEDIA_PARAMETERS media{};
        for (;;) {
            media = MEDIA_PARAMETERS{};
            SENSE_AREA sense{};
            d->ReadCapacity(&media, &sense);
            if (media.block_length || plat::tick_count64() > start + timeout_ms) break;
            // A short pause, so that a unit that is still spinning up is not
            // flooded and a test clock moves.
            plat::sleep_ms(kCapacityRetryMs);
        }
        if (media.block_length) d->SetMediaGeometry(MediaBlockCount(media.last_block), media.block_length);
        else d->SetMediaGeometry(0, 0);
    } else {
        d->SetMediaGeometry(0, 0);
    }
    char line[64];
    std::snprintf(line, sizeof line, "TotalNumberOfBlocks: %u", d->GetTotalBlocks());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "FirstDataBlock: %u", d->GetFirstDataBlock());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "LastDataBlock: %u", d->GetLastDataBlock());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "BlockSize: %u", d->GetMediaBlockSize());
    PostStatusTty(line, kDetailMask);
}

int MediaBaseTest::InsertMediaPrompt() {
    if (IsInteractive() && GetStorageDevice()->GetMediaBlockSize() == 0) {
        if (static_cast<uint32_t>(PromptYesNo(with_title(*this, kInsertMediaText).c_str(), true)) != static_cast<uint32_t>(kAnswerYes))
            return 0;
        RefreshMedia(6000);
    }
    return GetStorageDevice()->GetMediaBlockSize() != 0;
}

void MediaBaseTest::ClampRange(int64_t start, int64_t end, int64_t maximum, uint32_t* s, uint32_t* e,
                               uint32_t* m) const {
    const StorageDevice* d = GetStorageDevice();
    const int64_t first = d->GetFirstDataBlock(), last = d->GetLastDataBlock();
    *m = ClampTo32(maximum == -1 ? last : maximum);
    *s = ClampTo32(start == -1 || start < first ? first : start);
    *e = ClampTo32(end == -1 || end > last ? last : end);
}

void MediaBaseTest::ClampDirectedRange(int64_t start, int64_t end, uint32_t* s, uint32_t* e, bool* increasing) const {
    const StorageDevice* d = GetStorageDevice();
    const int64_t first = d->GetFirstDataBlock(), last = d->GetLastDataBlock();
    const bool up = end == -1 || (start != -1 && end >= start);
    int64_t from, to;
    if (start == -1) from = up ? first : last;
    else from = up ? std::max(start, first) : std::min(start, last);
    if (end == -1) to = up ? last : first;
    else to = up ? std::min(end, last) : std::max(end, first);
    *s = ClampTo32(from);
    *e = ClampTo32(to);
    *increasing = up;
}

bool MediaBaseTest::AddRetryControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    if (!retry_pass_) retry_pass_ = new ZVXCheckBox(lib, kRetryPassKey);
    if (!retry_total_) retry_total_ = new ZVXSpinButton(lib, kRetryTotalKey);
    if (!new_start_block_) new_start_block_ = new ZVXCheckBox(lib, kNewStartBlockKey);
    bool ok = retry_pass_->Add(kRetryPassTitle, 0, 0, mask);
    ok = retry_total_->Add(kRetryTotalTitle, 0, 0, 25, 10, 10, 10, mask) && ok;
    return new_start_block_->Add(kNewStartBlockTitle, 0, 0, mask) && ok;
}

std::vector<MediaBaseTest::Param> MediaBaseTest::Param::Framed(int32_t retryMask, int32_t mediaMask,
                                                               std::vector<Param> own) {
    std::vector<Param> entries{Retry(retryMask), VerifyMedia(mediaMask), MediaTypes(mediaMask)};
    entries.insert(entries.end(), own.begin(), own.end());
    entries.push_back(RemoveMedia(mediaMask));
    return entries;
}

bool MediaBaseTest::WriteParameterBlock(ZVXTestParametersRecord& record, const std::vector<Param>& entries) {
    bool ok = record.Begin(GetTestId());
    for (const Param& p : entries) {
        bool added = false;
        switch (p.kind) {
            case Param::Kind::kRetry: added = AddRetryControls(p.mask); break;
            case Param::Kind::kVerifyMedia: added = AddVerifyMediaControl(p.mask); break;
            case Param::Kind::kMediaTypes: added = AddMediaTypeControls(p.mask); break;
            case Param::Kind::kRemoveMedia: added = AddRemoveMediaControl(p.mask); break;
            case Param::Kind::kWriteSpeeds: added = AddWriteSpeedControls(p.mask); break;
            case Param::Kind::kSpin:
                added = p.spin && p.spin->Add(p.title, 0, p.minimum, p.maximum, p.quick, p.longTest, p.base, p.mask);
                break;
            case Param::Kind::kCheck:
                added = p.check && p.check->Add(p.title, static_cast<uint8_t>(p.quick),
                                                static_cast<uint8_t>(p.longTest), p.mask);
                break;
        }
        ok = added && ok;
    }
    return record.End() && ok;
}

bool MediaBaseTest::IsPassOnRetryPass() const { return retry_pass_ && retry_pass_->IsChecked(); }

uint8_t MediaBaseTest::GetRetryTotal() const {
    return retry_total_ ? static_cast<uint8_t>(std::clamp(retry_total_->GetValue(), 0, 255)) : 0;
}

RetryRecord MediaBaseTest::NewRetryRecord() const {
    RetryRecord r{};
    r.allowed = GetRetryTotal();
    r.pass_on_retry = IsPassOnRetryPass() ? 1 : 0;
    return r;
}

template <class Transfer>
int MediaBaseTest::Walk(uint32_t status_id, SENSE_AREA* sense, uint16_t* code, int64_t* block, Transfer transfer) {
    if (!iterator_) return 0;
    PostStatusLineId(status_id, kEveryLevel, true);
    RetryRecord retry = NewRetryRecord();
    uint32_t position = iterator_->First();
    const uint32_t count = iterator_->GetCount();
    int result = 1;
    do {
        ReportProgress(iterator_->GetVisited(), 0, count);
        if (!transfer(position, count, &retry)) {
            *block = position;
            *code = 0;
            result = 0;
        } else {
            position = iterator_->Next();
        }
        if (CheckTerminate()) result = -1;
    } while (result == 1 && iterator_->HasMore());
    if (result == 0) *code = retry.passed ? 1 : 0;  // which code is the kernel's to say
    (void)sense;
    return result;
}

int ReadTest::ReadBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    if (mfg_check_) return ReadMfgBlock(sense, code, block);
    StorageDevice* d = GetStorageDevice();
    // One block of the largest size a device reads (optical drives: 2,048 bytes).
    unsigned char buffer[2048];
    const int r = Walk(kReadingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        return d->ReadBlocksRetry(buffer, lba, 1, span, sense, retry) == ZVX_SCSI_DONE;
    });
    if (r == 0) *code = *code ? kCodeReadRetryPassed : kCodeReadFailed;
    return r;
}

int VerifyTest::VerifyBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t, RetryRecord* retry) {
        const uint64_t left = lba <= verify_limit_ ? uint64_t(verify_limit_) - lba + 1 : 1;
        const auto count = static_cast<unsigned short>(std::min<uint64_t>(blocks_per_verify_, left));
        return d->VerifyBlocksRetry(lba, count, sense, retry) == ZVX_SCSI_DONE;
    });
    if (r == 0) *code = *code ? kCodeVerifyRetryPassed : kCodeVerifyFailed;
    return r;
}

// --- the core tests ---------------------------------------------------------

TestUnitRdy::~TestUnitRdy() {
    delete parameters_;
    delete seconds_;
}

bool TestUnitRdy::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    seconds_ = new ZVXSpinButton(lib, kSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    StorageDevice* d = GetStorageDevice();
    return RegisterStorageRecord(parameters_, {.interactive = keyword_has(d, "LS120")}) && ok;
}

bool TestUnitRdy::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    const uint32_t wait = static_cast<uint32_t>(std::max(seconds_->GetValue(), 0)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    RefreshMedia(6000);
    int result = PrepareMedia(15000, &code);
    if (result == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        PostProgress(50, kEveryLevel);
        if (d->WaitUntilReady(wait, 1000, &sense) != ZVX_SCSI_DONE) {
            result = 0;
            code = kCodeNotReady;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    (void)base;
    return true;
}

SeqReadTest::~SeqReadTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete increment_;
    delete verify_data_;
}

bool SeqReadTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    verify_data_ = new ZVXCheckBox(lib, kVerifyDataKey);
    const int32_t a = range_end(d);
    const int32_t first = static_cast<int32_t>(std::min<uint32_t>(d->GetFirstDataBlock(), INT32_MAX));
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, a, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, a, a, a, 10, kEveryLevel),
        Param::Check(verify_data_, kVerifyDataTitle, 0, 0, kNotEndUsers),
        Param::Spin(increment_, kIncrementTitle, 1, 1000, 1000, 1000, 10, kNotFactory),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.interactive = keyword_has(d, "LS120"), .remote = true}) && ok;
}

bool SeqReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    const bool tape = keyword_has(d, "TAPE");
    SetMfgCheck(verify_data_->IsChecked() != 0);
    int result = 1;
    if (!tape) {
        RefreshMedia(6000);
        result = PrepareMedia(5000, &code);
    }
    const uint32_t skip = GetTestingInterface() ? 0 : static_cast<uint32_t>(std::max(increment_->GetValue(), 1) - 1);
    uint32_t s, e;
    bool up;
    ClampDirectedRange(start_->GetValue(), end_->GetValue(), &s, &e, &up);
    if (tape) e = 2;
    if (up) SetIterator(new SeqIncreasingIterator(s, e, 1, skip));
    else SetIterator(new SeqDecreasingIterator(s, e, 1, skip));
    if (result == 1) result = ReadBlocks(&sense, &code, &block);
    ReleaseIterator();
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kSeqReadTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return base;
}

SeqVerifyTest::~SeqVerifyTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete size_;
}

bool SeqVerifyTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    size_ = new ZVXSpinButton(lib, kVerifySizeKey);
    const int32_t a = range_end(d);
    const int32_t first = static_cast<int32_t>(std::min<uint32_t>(d->GetFirstDataBlock(), INT32_MAX));
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, a, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, a, a, a, 10, kEveryLevel),
        Param::Spin(size_, kVerifySizeTitle, 1, 65535, 65535, 65535, 10, kNotEndUsers),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .interactive = d->NeedsMedia() != 0}) && ok;
}

bool SeqVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    const uint16_t size = static_cast<uint16_t>(std::clamp(size_->GetValue(), 1, 65535));
    SetVerifySize(size);
    RefreshMedia(6000);
    int result = PrepareMedia(5000, &code);
    uint32_t s, e;
    bool up;
    ClampDirectedRange(start_->GetValue(), end_->GetValue(), &s, &e, &up);
    // Every block of the range is verified: the walk takes the partial last
    // run too, and no verify passes the range's end (upwards) or the data
    // area's end (downwards).
    if (up) {
        const uint64_t runs = e >= s ? (uint64_t(e) - s + size) / size : 1;
        const uint64_t last = std::min<uint64_t>(s + runs * size - 1, UINT32_MAX);
        SetIterator(new SeqIncreasingIterator(s, static_cast<uint32_t>(last), 1, size - 1u));
        SetVerifyLimit(e);
    } else {
        SetIterator(new SeqDecreasingIterator(s, e, 1, size - 1u));
        SetVerifyLimit(d->GetLastDataBlock());
    }
    if (result == 1) result = VerifyBlocks(&sense, &code, &block);
    ReleaseIterator();
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kSeqVerifyTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return base;
}

AutoInsertTest::~AutoInsertTest() {
    delete parameters_;
    delete recovery_;
    delete retries_;
}

bool AutoInsertTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    recovery_ = new ZVXSpinButton(lib, kRecoveryKey);
    retries_ = new ZVXSpinButton(lib, kRetriesKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(recovery_, kRecoveryTitle, 5, 30, 10, 10, 10, kEveryLevel),
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .interactive = true}) && ok;
}

int AutoInsertTest::EjectAndCheck(SENSE_AREA* sense, uint16_t* code) {
    StorageDevice* d = GetStorageDevice();
    const std::string text = with_title(*this, kRemoveAndOkText);
    PostStatusLineId(kEjectingText, kEveryLevel, true);
    d->WaitUntilReady(500, 100, sense);
    d->EjectMedia(sense);
    Sleep(1000);
    PromptOk(text.c_str());
    PostStatusLineId(kVerifyingRemovalText, kEveryLevel, true);
    d->LoadMedia(sense);
    Sleep(2000);
    const uint32_t recovery = static_cast<uint32_t>(std::clamp(recovery_->GetValue(), 0, 30)) * 1000;
    d->WaitUntilReady(recovery, 1000, sense);
    const uint32_t seen = uint32_t(sense->asc) << 8 | sense->ascq;
    if (seen == 0x3A00 || seen == 0xAA00) return 1;
    *code = kCodeMediaRemovalNotSeen;
    return 0;
}

bool AutoInsertTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kAutoInsertTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    const int attempts = std::clamp(retries_->GetValue(), 0, 5) + 1;
    RefreshMedia(6000);
    int result = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(5000)) {
        result = 0;
        code = kCodeWrongMedia;
    }
    if (result == 1) {
        for (int i = 1; i <= attempts; ++i) {
            ReportProgress(static_cast<uint32_t>(i), 0, static_cast<uint32_t>(attempts));
            sense = SENSE_AREA{};
            result = EjectAndCheck(&sense, &code);
            if (result == 1) break;
            if (CheckTerminate()) {
                result = -1;
                break;
            }
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kAutoInsertTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- the writing kernels ----------------------------------------------------

namespace {

constexpr uint32_t kBlockBytes = 512;

enum : uint32_t {
    kWriteRefusedText = 3050,
    kRestoreFailedText = 3051,
};

// Which transfer of a round failed, for its failure code.
enum class Step { kRead, kWrite, kCompare, kRestore };

uint16_t step_code(Step step, bool retry_passed) {
    switch (step) {
    case Step::kRead: return retry_passed ? kCodeReadRetryPassed : kCodeReadFailed;
    case Step::kCompare: return kCodeCompareFailed;
    default: return retry_passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
    }
}

// A kernel's result after its walk: a refused write aborts with the reason
// shown, anything else keeps the walk's result and gets its step's code.
int finish(DiagnosticTest& t, int result, bool refused, Step step, uint16_t* code) {
    if (refused) {
        const std::string why = module_text(t.GetLibrary(), kWriteRefusedText);
        t.PostStatusLine(why.c_str(), kEveryLevel, true);
        t.PostLogText(why.c_str(), kEveryLevel);
        return -1;
    }
    if (result == 0) *code = step_code(step, *code != 0);
    return result;
}

}  // namespace

int RWCTest::ReadWriteCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    unsigned char saved[kBlockBytes], pattern[kBlockBytes], back[kBlockBytes];
    bool refused = false;
    Step step = Step::kRead;
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        step = Step::kRead;
        if (d->ReadBlocksRetry(saved, lba, 1, span, sense, retry) != ZVX_SCSI_DONE) return false;
        std::memset(pattern, pattern_, sizeof pattern);
        bool ok = false;
        step = Step::kWrite;
        if (d->WriteBlocksRetry(pattern, kBlockBytes, lba, 1, sense, retry) != ZVX_SCSI_DONE) {
            // Nothing reached the unit: there is nothing to put back.
            if (RefusedByWriteGate(*sense)) {
                refused = true;
                return false;
            }
        } else {
            step = Step::kRead;
            if (d->ReadBlocksRetry(back, lba, 1, span, sense, retry) == ZVX_SCSI_DONE) {
                step = Step::kCompare;
                ok = ByteCompareBuffers(pattern, back, kBlockBytes);
            }
        }
        // The saved data goes back whatever the round found; a restore that
        // fails is the round's failure, with its own sense.
        SENSE_AREA restore{};
        RetryRecord again = *retry;
        if (d->WriteBlocksRetry(saved, kBlockBytes, lba, 1, &restore, &again) != ZVX_SCSI_DONE) {
            char line[128];
            std::snprintf(line, sizeof line, module_text(GetLibrary(), kRestoreFailedText).c_str(), lba);
            PostStatusLine(line, kEveryLevel, true);
            PostLogText(line, kEveryLevel);
            if (ok) {
                step = Step::kRestore;
                *sense = restore;
                *retry = again;
            }
            return false;
        }
        return ok;
    });
    return finish(*this, r, refused, step, code);
}

std::string scsimod::FormMediaStamp() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const plat::LocalTime t = plat::local_time();
    char text[64];
    std::snprintf(text, sizeof text, "QX ZVX %s %s %2d %02d:%02d:%02d %d\n", kDays[std::clamp(t.weekday, 0, 6)],
                  kMonths[std::clamp(t.month, 1, 12) - 1], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

void WRCTest::MakeMediaStamp() { stamp_ = FormMediaStamp(); }

int WRCTest::WriteReadCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    unsigned char pattern[kBlockBytes], back[kBlockBytes];
    bool refused = false;
    Step step = Step::kWrite;
    SeedRandomFromClock();
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        const uint8_t byte = random_pattern_ ? static_cast<uint8_t>(Random15() % 255) : pattern_;
        std::memset(pattern, byte, sizeof pattern);
        std::memcpy(pattern, stamp_.data(), std::min<size_t>(stamp_.size(), sizeof pattern));
        step = Step::kWrite;
        if (d->WriteBlocksRetry(pattern, kBlockBytes, lba, 1, sense, retry) != ZVX_SCSI_DONE) {
            refused = RefusedByWriteGate(*sense);
            return false;
        }
        step = Step::kRead;
        if (d->ReadBlocksRetry(back, lba, 1, span, sense, retry) != ZVX_SCSI_DONE) return false;
        step = Step::kCompare;
        return ByteCompareBuffers(pattern, back, kBlockBytes);
    });
    return finish(*this, r, refused, step, code);
}

// --- helpers of the test files ------------------------------------------------

int32_t scsimod::RangeEnd(const StorageDevice* device) { return range_end(device); }

// --- the manufacturing test block -----------------------------------------------

namespace {
constexpr uint32_t kMfgTestBlock = 6187;
}

uint8_t ReadTest::GetMfgPatternByte(uint32_t b) {
    if (b >= 6187 && b <= 6207) return 0x55;
    if (b >= 12331 && b <= 12351) return 0x5A;
    if (b >= 24619 && b <= 24639) return 0xAA;
    return 0;
}

int ReadTest::ReadMfgBlock(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    PostStatusLineId(kReadingText, kEveryLevel, true);
    RetryRecord retry = NewRetryRecord();
    // Optical drives read 2,048-byte blocks: the buffer holds the largest.
    unsigned char buffer[2048] = {};
    // The same read twice; the second one counts.
    d->ReadBlocksRetry(buffer, kMfgTestBlock, 1, 1, sense, &retry);
    if (d->ReadBlocksRetry(buffer, kMfgTestBlock, 1, 1, sense, &retry) != ZVX_SCSI_DONE) {
        *block = kMfgTestBlock;
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    const bool inside = kMfgTestBlock >= d->GetFirstDataBlock() && kMfgTestBlock <= d->GetLastDataBlock();
    const uint8_t want = GetMfgPatternByte(kMfgTestBlock);
    const uint32_t bytes = std::clamp<uint32_t>(d->GetMediaBlockSize(), kBlockBytes, sizeof buffer);
    if (inside && std::any_of(buffer, buffer + bytes, [want](uint8_t b) { return b != want; })) {
        *block = kMfgTestBlock;
        *code = kCodeMfgMismatch;
        return 0;
    }
    return CheckTerminate() ? -1 : 1;
}
