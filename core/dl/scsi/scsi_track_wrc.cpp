#include "scsi_track_wrc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "block_random.h"
#include "dl_text.h"
#include "scsi_recorder_device.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr int32_t kControlMask = static_cast<int32_t>(0xFFFFFFFCu);
constexpr uint32_t kUserLevels = 0xFFFFFFFCu;
constexpr int kBlock = 2048;
constexpr uint16_t kWriteBlocks = 16;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

enum : uint32_t {
    kReadingText = 2023,
    kQueryingDriveText = 2011,
    kInsertWritableText = 2085,
    kInsertKnownGoodText = 2128,
    kSetSpeedKey = 7678,
    kSetSpeedTitle = 2878,
    kSecondsKey = 7679,
    kSecondsTitle = 2251,
};

const char kWritingText[] = "Writing.........";
const char kBlankQuestion[] =
    "This media is blank..\n\nPress Yes if you want to REPLACE the media with newly formatted or erased.\n"
    "(Press Yes after drive has settled and LED is no longer on)\n\nPress No to FAIL the test.";
const char kReplaceQuestion[] =
    "Press Yes if you want to REPLACE the media with new or blank media.\n"
    "(Press Yes after drive has settled and LED is no longer on)\n\nPress No to FAIL the test.";

std::string module_text(const DiagnosticLibrary* lib, uint32_t id) {
    char text[512] = {};
    lib->LoadModuleString(id, text, sizeof text);
    return text;
}

std::string with_title(const DiagnosticTest& t, uint32_t id) {
    char title[256] = {}, text[512] = {};
    dlfw::copy_text(title, sizeof title, GetMsgEx(t.GetDevice()->GetTitleHandle()));
    dlfw::format_text(text, sizeof text, module_text(t.GetLibrary(), id).c_str(), {title});
    return text;
}

bool description_has(const StorageDevice* d, const char* what) {
    const char* text = d ? GetMsgEx(d->GetDescriptionHandle()) : nullptr;
    return text && std::strstr(text, what);
}

// The medium gate of the writing and reading tests: the media check when
// asked for, else the insert prompt.
int medium_gate(MediaBaseTest& t, uint32_t timeout_ms, uint16_t* code) {
    if (t.IsVerifyMediaChecked()) {
        const int ok = t.VerifyMediaType(timeout_ms) ? 1 : 0;
        if (!ok) *code = kCodeWrongMedia;
        return ok;
    }
    const int ok = t.InsertMediaPrompt() ? 1 : 0;
    if (!ok) *code = kCodeNoMedia;
    return ok;
}

// The write-parameters page set for a data track: write type 0, no test
// write, track mode 7, data block type 8; sent 2 bytes longer than the
// mode data length says.
int set_write_parameters(RecorderDevice* rec, bool keep_byte0, SENSE_AREA* sense, uint16_t* code) {
    unsigned char page[512] = {};
    if (rec->ModeSense(page, sizeof page, 5, false, 0, sense) != ZVX_SCSI_DONE) {
        *code = kCodeModeSense;
        return 0;
    }
    const unsigned kept0 = page[0], kept1 = page[1];
    page[1] = 0;
    if (!keep_byte0) page[0] = 0;
    page[10] = 0;
    page[11] = 7;
    page[12] = 8;
    const unsigned length = std::min(kept0 * 256 + kept1 + 2, 0xFFFFu);
    if (rec->ModeSelect(page, static_cast<unsigned short>(length), sense, sizeof page) != ZVX_SCSI_DONE) {
        // A page the write gate held back changed nothing: the run ends.
        if (RefusedByWriteGate(*sense)) return -1;
        *code = kCodeModeSelect;
        return 0;
    }
    return 1;
}

}  // namespace

// --- track write-read-compare ---------------------------------------------

TrackWRCTest::TrackWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device), recorder_(dynamic_cast<RecorderDevice*>(device)) {
    fixed_address_ = description_has(device, "MATSHITA DVD-RAM LF-D2");
    no_cache_sync_ = description_has(device, "DVR");
}

TrackWRCTest::~TrackWRCTest() = default;

bool TrackWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    stamp_ = FormMediaStamp();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    set_speed_ = std::make_unique<ZVXCheckBox>(lib, kSetSpeedKey);
    const std::vector<Param> entries = {
        Param::Retry(kControlMask),
        Param::VerifyMedia(kControlMask),
        Param::MediaTypes(kControlMask),
        Param::RemoveMedia(kControlMask),
        Param::Check(set_speed_, kSetSpeedTitle, 0, 0, kControlMask),
        Param::WriteSpeeds(kControlMask),
    };
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kUserLevels}) && ok;
}

RetryRecord TrackWRCTest::Record() const {
    RetryRecord r = NewRetryRecord();
    if (no_cache_sync_) r.pass_on_retry = 1;
    return r;
}

uint32_t TrackWRCTest::Address(SENSE_AREA* sense) {
    if (fixed_address_) return kFixedWriteAddress;
    return recorder_ ? recorder_->GetTracksNextWritableAddress(255, sense) : kNoAddress;
}

int TrackWRCTest::WriteParameters(SENSE_AREA* sense, uint16_t* code) {
    if (!recorder_) {
        *code = kCodeModeSense;
        return 0;
    }
    return set_write_parameters(recorder_, true, sense, code);
}

int TrackWRCTest::WriteStep(uint32_t address, SENSE_AREA* sense, uint16_t* code) {
    std::vector<unsigned char> data(kWriteBlocks * kBlock, pattern_);
    std::memcpy(data.data(), stamp_.data(), std::min(stamp_.size(), data.size()));
    RetryRecord retry = Record();
    PostStatusLine(kWritingText, kEveryLevel, true);
    if (GetStorageDevice()->WriteBlocksRetry(data.data(), static_cast<int>(data.size()), address, kWriteBlocks, sense,
                                             &retry) != ZVX_SCSI_DONE) {
        // A write the gate held back changed nothing: the run ends aborted.
        if (RefusedByWriteGate(*sense)) return -1;
        *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
        return 0;
    }
    if (!fixed_address_ && !no_cache_sync_ && recorder_->SynchronizeCache(address, kWriteBlocks, sense) != ZVX_SCSI_DONE) {
        *code = kCodeSyncCache;
        return 0;
    }
    return 1;
}

int TrackWRCTest::ReadCompareStep(uint32_t address, SENSE_AREA* sense, uint16_t* code) {
    RetryRecord retry = Record();
    PostStatusLineId(kReadingText, kEveryLevel, true);
    unsigned char expected[kBlock], back[kBlock];
    std::memset(expected, pattern_, sizeof expected);
    std::memcpy(expected, stamp_.data(), std::min(stamp_.size(), sizeof expected));
    std::memset(back, 0, sizeof back);
    if (GetStorageDevice()->ReadBlocksRetry(back, address, 1, 0, sense, &retry) != ZVX_SCSI_DONE) {
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    if (!ByteCompareBuffers(back, expected, kBlock)) {
        *code = kCodeCompareFailed;
        return 0;
    }
    return 1;
}

int TrackWRCTest::Passes(SENSE_AREA* sense, uint16_t* code) {
    uint32_t address = Address(sense);
    blockiter::SeedRandomFromClock();
    pattern_ = static_cast<uint8_t>(blockiter::Random15());
    int status = 1;
    for (int counter = 1; status == 1 && counter <= 2;) {
        // Without a writable address nothing is written.
        if (address == kNoAddress) {
            *code = kCodeNoWritableAddress;
            return 0;
        }
        status = WriteStep(address, sense, code);
        if (status == 1) status = ReadCompareStep(address, sense, code);
        if (CheckTerminate()) status = -1;
        pattern_ = static_cast<uint8_t>(blockiter::Random15());
        ++counter;
        ReportProgress(counter, 1, 3);
        if (status == 1) address = Address(sense);
    }
    return status;
}

bool TrackWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    constexpr int kRetryLimit = 1;
    SetTestNumber(kTrackWRCNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int status = medium_gate(*this, 15000, &code);
    if (status == 1 && !no_cache_sync_ && set_speed_->IsChecked()) {
        // Without a chosen speed the slowest listed one is asked for.
        const uint8_t speed = GetWriteSpeed() ? GetWriteSpeed() : 1;
        unsigned char buffer[512] = {};
        if (!recorder_ || recorder_->SetCDSpeed(buffer, sizeof buffer, speed, &sense) != ZVX_SCSI_DONE) {
            status = 0;
            code = kCodeNotReady;
        }
    }
    if (status == 1) {
        int attempts = 0;
        do {
            status = fixed_address_ ? 1 : WriteParameters(&sense, &code);
            if (status == 1) status = Passes(&sense, &code);
            if (status == 0) {
                PromptOk(with_title(*this, kInsertWritableText).c_str());
                SENSE_AREA load{};
                d->LoadMedia(&load);
                RefreshMedia(10000);
                ++attempts;
            }
        } while (status == 0 && attempts <= kRetryLimit);
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kTrackWRCNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}

// --- blanking ---------------------------------------------------------------

BlankMedia::~BlankMedia() = default;

bool BlankMedia::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    seconds_ = std::make_unique<ZVXSpinButton>(lib, kSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kControlMask, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kUserLevels, .interactive = true}) && ok;
}

bool BlankMedia::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    RefreshMedia(6000);
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(5000)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        if (d->Blank(0, 0, &sense) != ZVX_SCSI_DONE) {
            status = RefusedByWriteGate(sense) ? -1 : 0;
            code = kCodeNotReady;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}

// --- reference DVD ----------------------------------------------------------

ReadDVDTest::~ReadDVDTest() = default;

bool ReadDVDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kControlMask, kControlMask, {}));
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kUserLevels}) && ok;
}

bool ReadDVDTest::Execute(plat::Window window, int32_t recordNumber) {
    static const struct {
        uint32_t block;
        uint8_t first[3], second[3];
    } kReference[] = {{290, {0x00, 0xA4, 0xEE}, {0x22, 0x00, 0x00}}, {300, {0x00, 0x61, 0x3C}, {0x22, 0x00, 0x00}}};
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kReadDVDNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int64_t failing = -1;
    int status = medium_gate(*this, 15000, &code);
    if (status == 1) {
        RetryRecord retry = NewRetryRecord();
        PostStatusLineId(kReadingText, kEveryLevel, true);
        for (int i = 0; i < 2 && status == 1; ++i) {
            ReportProgress(i, 0, 1);
            unsigned char buffer[kBlock] = {};
            if (d->ReadBlocksRetry(buffer, kReference[i].block, 1, 0, &sense, &retry) != ZVX_SCSI_DONE) {
                code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
                failing = kReference[i].block;
                status = 0;
                break;
            }
            const uint8_t got[3] = {buffer[0], buffer[1000], buffer[2000]};
            if (std::memcmp(got, kReference[i].first, 3) != 0 && std::memcmp(got, kReference[i].second, 3) != 0) {
                code = kCodeMfgMismatch;
                status = 0;
            }
            if (CheckTerminate()) status = -1;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kReadDVDNumber, code, sense, failing, 0, 0);
    FreeMessageArea();
    return base;
}

// --- DVD+R write-read-compare -----------------------------------------------

TrackDVDPLUSRWRCTest::~TrackDVDPLUSRWRCTest() = default;

bool TrackDVDPLUSRWRCTest::CreateTestRecord() {
    stamp_ = FormMediaStamp();
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kControlMask, kControlMask, {}));
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kUserLevels}) && ok;
}

void TrackDVDPLUSRWRCTest::Step(const char* text, int32_t percent) {
    PostStatusLine(text, kEveryLevel, true);
    PostProgress(percent, kEveryLevel);
    Sleep(2000);
}

int TrackDVDPLUSRWRCTest::Cycle(int r, SENSE_AREA* sense, uint16_t* code) {
    auto* plus = dynamic_cast<DVDPLUSRDevice*>(GetStorageDevice());
    if (!plus) return 0;
    Step("Starting WRC Test", 1);
    unsigned char data[kBlock];
    blockiter::SeedRandomFromClock();
    for (unsigned char& b : data) b = static_cast<unsigned char>(blockiter::Random15());
    std::memcpy(data, stamp_.data(), std::min(stamp_.size(), sizeof data));
    RetryRecord retry = NewRetryRecord();
    uint32_t address = kNoAddress;
    unsigned track = 0;
    char line[96];
    int result = 1;
    if (GetMediaProfile() == 0x1A) {
        for (bool settled = false; !settled;) {
            unsigned char format = 0xCC;
            const char* question = kBlankQuestion;
            if (plus->GetMediaBGFormat(&format, sense) == ZVX_SCSI_DONE && (format & 3)) {
                for (int i = 0; i < 3 && !settled; ++i) {
                    MEDIA_PARAMETERS media{};
                    if (plus->ReadCapacity(&media, sense) == ZVX_SCSI_DONE) {
                        address = media.last_block;
                        track = 1;
                        settled = true;
                    }
                }
                if (settled) break;
                question = kReplaceQuestion;
            }
            if (PromptYesNo(question, true) == kAnswerNo) {
                *code = kCodeNoWritableAddress;
                return 2;
            }
            if (CheckTerminate()) return -1;
        }
    } else {
        for (bool settled = false; !settled;) {
            Step("Setting Write Mode Page Parms", 2);
            if (const int set = set_write_parameters(plus, false, sense, code); set != 1) return set;
            for (int i = 0; i < 3 && !settled; ++i) {
                ++queries_;
                std::snprintf(line, sizeof line, "Getting NWA (attempt %d)", queries_);
                Step(line, 3 + i);
                unsigned char info[128] = {};
                if (plus->GetTracksNextWritableAddress(info, sizeof info, 255, sense) == ZVX_SCSI_DONE && (info[7] & 1)) {
                    address = uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15];
                    track = info[32] * 256u + info[2];
                    std::snprintf(line, sizeof line, "Got NWA ok %u, Track=%u", address, track);
                    Step(line, 6);
                    settled = true;
                }
            }
            if (settled) break;
            if (PromptYesNo(kReplaceQuestion, true) == kAnswerNo) {
                *code = kCodeNoWritableAddress;
                return 2;
            }
            if (CheckTerminate()) return -1;
        }
    }
    std::snprintf(line, sizeof line, "Writing at LBA %u, Track=%u", address, track);
    Step(line, r + 10);
    if (plus->WriteBlocksRetry(data, kBlock, address, 1, sense, &retry) != ZVX_SCSI_DONE) {
        if (RefusedByWriteGate(*sense)) return -1;
        *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
        result = 0;
    }
    if (result == 1) {
        std::snprintf(line, sizeof line, "Syncing at LBA %u, Blocks=%d", address, 1);
        Step(line, 50);
        if (plus->SynchronizeCache(address, 1, sense) != ZVX_SCSI_DONE) {
            *code = kCodeSyncCache;
            result = 0;
        }
    }
    if (result == 1) {
        retry = NewRetryRecord();
        std::snprintf(line, sizeof line, "Reading at LBA %u, Track=%u", address, track);
        Step(line, r + 80);
        unsigned char back[kBlock] = {};
        if (plus->ReadDVDBlocks(back, address, 1, sense, &retry) != ZVX_SCSI_DONE) {
            *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
            result = 0;
        } else if (ByteCompareBuffers(back, data, kBlock)) {
            PostProgress(100, kEveryLevel);
            Sleep(1000);
        } else {
            *code = kCodeCompareFailed;
            result = 0;
        }
    }
    if (CheckTerminate()) result = -1;
    return result;
}

bool TrackDVDPLUSRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    constexpr int kCycleLimit = 10;
    SetTestNumber(kPlusRWRCNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    queries_ = 0;
    int status = medium_gate(*this, 15000, &code);
    if (status == 1) {
        int r = 0;
        do {
            status = Cycle(r, &sense, &code);
            if (status == 0 && r < 2) {
                PromptOk(with_title(*this, kInsertKnownGoodText).c_str());
                PostProgress(0, kEveryLevel);
                RefreshMedia(10000);
            }
            ++r;
        } while (status == 0 && r <= kCycleLimit);
        // The operator kept a medium the test cannot use.
        if (status == 2) status = 0;
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kPlusRWRCNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}

// --- DVD+R stamp search -----------------------------------------------------

LookDVDPLUSRStampTest::~LookDVDPLUSRStampTest() = default;

bool LookDVDPLUSRStampTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kControlMask, kControlMask, {}));
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kUserLevels}) && ok;
}

int LookDVDPLUSRStampTest::Search(SENSE_AREA* sense, uint16_t* code) {
    auto* plus = dynamic_cast<DVDPLUSRDevice*>(GetStorageDevice());
    if (!plus) return 0;
    RetryRecord retry = NewRetryRecord();
    unsigned char info[128] = {};
    int64_t address = -1;
    if (plus->GetTracksNextWritableAddress(info, sizeof info, 255, sense) == ZVX_SCSI_DONE && (info[7] & 1))
        address = uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15];
    char line[128];
    std::snprintf(line, sizeof line, "The last sector is %lld", static_cast<long long>(address));
    PostStatusTty(line, kEveryLevel);
    if (address < 0) {
        *code = kCodeNoWritableAddress;
        return 0;
    }
    PostProgress(50, kEveryLevel);
    for (int64_t n = address - 1; n >= 1; --n) {
        std::snprintf(line, sizeof line, "Checking LBA %lld", static_cast<long long>(n));
        PostStatusLine(line, kEveryLevel, true);
        unsigned char block[kBlock] = {};
        if (plus->ReadDVDBlocks(block, static_cast<uint32_t>(n), 1, sense, &retry) == ZVX_SCSI_DONE &&
            std::memcmp(block, prefix_.data(), prefix_.size()) == 0) {
            std::snprintf(line, sizeof line, "Found the last Stamp in sector %lld", static_cast<long long>(n));
            PostStatusTty(line, 4);
            size_t end = 80;
            for (size_t i = 10; i < 80; ++i)
                if (block[i] < 0x10) {
                    end = i;
                    break;
                }
            std::snprintf(line, sizeof line, "Stamp is (%.*s)", static_cast<int>(end), reinterpret_cast<char*>(block));
            PostStatusTty(line, 4);
            return 1;
        }
        if (CheckTerminate()) return -1;
    }
    return 1;
}

bool LookDVDPLUSRStampTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kPlusRStampNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(15000)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1) {
        for (int search = 0; search < 2; ++search) {
            status = Search(&sense, &code);
            if (status != 0) break;
            RefreshMedia(10000);
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kPlusRStampNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
