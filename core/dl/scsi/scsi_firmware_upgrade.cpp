#include "scsi_firmware_upgrade.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/storage.h"
#include "scsi_tape_device.h"

using namespace scsimod;

namespace {

constexpr int32_t kPathLength = 255;
constexpr uint32_t kChunkPauseMs = 100;

enum : uint32_t {
    kFileKey = 8148,
    kFileTitle = 8149,
    kConfirmText = 8140,
    kPowerText = 8141,
    kDoneText = 8142,
    kUpgradingText = 8143,
    kNoFileText = 8144,
    kRecoveryText = 8145,
    kNotAllowedText = 8146,
    kWrongUnitText = 8147,
    kWaitingText = 8134,
};

std::string text_of(const DiagnosticTest& t, uint32_t id) {
    char text[512] = {};
    t.GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The sense code and qualifier as one value, the code in the high byte.
uint16_t sense_code(const SENSE_AREA& s) { return static_cast<uint16_t>(s.asc << 8 | s.ascq); }
bool no_medium(const SENSE_AREA& s) { return sense_code(s) == 0x3A00 || sense_code(s) == 0xAA00; }

}  // namespace

std::vector<FirmwareChunk> scsimod::PlanKORVChunks(uint64_t size) {
    std::vector<FirmwareChunk> out;
    uint8_t mode = 5;
    for (uint64_t offset = 0; offset < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size - offset, kKORVChunk));
        out.push_back({n, static_cast<uint32_t>(offset), mode});
        offset += n;
        mode = size - offset <= kKORVChunk ? 7 : 6;
    }
    return out;
}

std::vector<FirmwareChunk> scsimod::PlanTapeChunks(uint64_t size) {
    std::vector<FirmwareChunk> out;
    uint8_t mode = 4;
    for (uint64_t offset = 0; offset < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size - offset, kTapeChunk));
        out.push_back({n, static_cast<uint32_t>(offset), mode});
        offset += n;
        mode = size - offset <= kTapeChunk ? 5 : 4;
    }
    return out;
}

std::vector<uint8_t> scsimod::KORVChunkBuffer(uint8_t mode, const uint8_t* chunk, uint32_t length) {
    std::vector<uint8_t> b(kKORVChunkHeader + length, 0);
    const uint32_t total = kKORVChunkHeader + length;
    b[1] = 15;
    b[2] = 0x3B;
    b[3] = mode;
    b[8] = static_cast<uint8_t>(total >> 16);
    b[9] = static_cast<uint8_t>(total >> 8);
    b[10] = static_cast<uint8_t>(total);
    if (length) std::memcpy(b.data() + kKORVChunkHeader, chunk, length);
    return b;
}

// --- the shared download --------------------------------------------------------------

FirmwareUpgradeTest::FirmwareUpgradeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : StorageTest(nameId, keywordId, testId, device) {}

FirmwareUpgradeTest::~FirmwareUpgradeTest() {
    delete parameters_;
    delete file_;
}

bool FirmwareUpgradeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    model_ = UnitModel();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    file_ = new ZVXEditText(GetLibrary(), kFileKey);
    bool ok = parameters_->Begin(GetTestId());
    ok = file_->Add(kFileTitle, "", kEveryLevel, kPathLength) && ok;
    ok = parameters_->End() && ok;
    const uint32_t level = GetStorageDevice()->GetDeviceTypeCode() == kDeviceTape ? static_cast<uint32_t>(kNotEndUsers)
                                                                                 : ZVX_UL_ALL;
    return RegisterStorageRecord(parameters_, {.userLevels = level, .interactive = true}) && ok;
}

int FirmwareUpgradeTest::ReadImage(std::vector<uint8_t>* image, uint16_t* code) {
    const std::string path = file_ ? file_->GetText() : "";
    // Only a full path names the image: nothing depends on the current folder.
    if (path.empty() || path[0] != '/') {
        PostStatusTtyId(kNoFileText, kEveryLevel);
        *code = kCodeCannotOpenFile;
        return 0;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *code = kCodeCannotOpenFile;
        return 0;
    }
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        *code = size == 0 ? kCodeZeroLengthFile : kCodeCannotOpenFile;
        return 0;
    }
    if (static_cast<uint64_t>(size) > kMaxFirmwareImage) {
        PostStatusTtyId(kWrongUnitText, kEveryLevel);
        *code = kCodeFirmwareError;
        return 0;
    }
    image->resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image->data()), size)) {
        *code = kCodeCannotOpenFile;
        return 0;
    }
    return 1;
}

bool FirmwareUpgradeTest::DownloadAllowed() const {
    plat::StorageBackend* backend = plat::storage_backend();
    if (!backend) return false;
    const StorageDevice* d = GetStorageDevice();
    const plat::ScsiAddress address{d->GetAdapter(), d->GetBus(), d->GetTarget(), d->GetLun()};
    if (!backend->may_change(address, nullptr)) return false;
    if (backend->simulated()) return true;
    const char* setting = std::getenv(kFirmwareSetting);
    return setting && std::strcmp(setting, "yes") == 0;
}

int FirmwareUpgradeTest::SendChunks(const std::vector<FirmwareChunk>& chunks, const std::vector<uint8_t>& image,
                                    SENSE_AREA* sense, uint16_t* code, int progress_step) {
    int progress = 10;
    for (const FirmwareChunk& c : chunks) {
        PostProgress(progress, kEveryLevel);
        progress += progress_step;
        if (SendChunk(c, image.data() + c.offset, sense) != ZVX_SCSI_DONE) {
            *code = kCodeFirmwareError;
            char line[256];
            std::snprintf(line, sizeof line, text_of(*this, kRecoveryText).c_str(), c.offset,
                          static_cast<unsigned>(image.size()));
            PostLogText(line, kEveryLevel);
            PostStatusTty(line, kEveryLevel);
            return 0;
        }
    }
    return 1;
}

int FirmwareUpgradeTest::Download(SENSE_AREA* sense, uint16_t* code) {
    std::vector<uint8_t> image;
    if (!ReadImage(&image, code)) return 0;
    if (!DownloadAllowed()) {
        PostStatusTtyId(kNotAllowedText, kEveryLevel);
        PostLogTextId(kNotAllowedText, kEveryLevel);
        return -1;
    }
    // The unit answering now must be the one identified.
    const std::string now = trimmed(UnitModel());
    if (now.empty() || now != trimmed(model_)) {
        PostStatusTtyId(kWrongUnitText, kEveryLevel);
        *code = kCodeFirmwareError;
        return 0;
    }
    PostStatusLineId(kUpgradingText, 1, false);
    const bool tape = GetStorageDevice()->GetDeviceTypeCode() == kDeviceTape;
    return SendChunks(tape ? PlanTapeChunks(image.size()) : PlanKORVChunks(image.size()), image, sense, code,
                      tape ? 4 : 3);
}

// --- the controller -------------------------------------------------------------------

KORVFirmwareUpgrade::KORVFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, KORVDevice* device)
    : FirmwareUpgradeTest(nameId, keywordId, testId, device), korv_(device) {}

std::string KORVFirmwareUpgrade::UnitModel() {
    return korv_->Controller() ? korv_->Controller()->GetModelString() : "";
}

int KORVFirmwareUpgrade::SendChunk(const FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) {
    std::vector<uint8_t> b = KORVChunkBuffer(chunk.mode, data, chunk.length);
    const int status = korv_->WriteBuffer(b.data(), static_cast<unsigned short>(b.size()), sense);
    Sleep(kChunkPauseMs);
    return status;
}

bool KORVFirmwareUpgrade::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kKORVUpgradeNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = -1;
    if (PromptYesNoId(kConfirmText, true) == kAnswerYes) {
        PostProgress(10, kEveryLevel);
        PromptOkId(kPowerText);
        result = Download(&sense, &code);
        if (result == 1) PromptOkId(kDoneText);
    }
    ReportBlockResult(result, korv_->GetErrorFamily(), kKORVUpgradeNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- the tape drive --------------------------------------------------------------------

TapeFirmwareUpgrade::TapeFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device)
    : FirmwareUpgradeTest(nameId, keywordId, testId, device), tape_(device) {}

std::string TapeFirmwareUpgrade::UnitModel() { return tape_->Drive() ? tape_->Drive()->GetModelString() : ""; }

int TapeFirmwareUpgrade::SendChunk(const FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) {
    const int status = tape_->WriteBuffer(const_cast<uint8_t*>(data), chunk.length, chunk.mode, chunk.offset, 0, sense);
    Sleep(kChunkPauseMs);
    char line[64];
    const std::pair<const char*, unsigned> lines[] = {
        {"Status: 0x%04X", static_cast<unsigned>(status)}, {"Mode: %d", chunk.mode},
        {"ChunkSize: %d", chunk.length}, {"Offset: %d", chunk.offset}};
    for (const auto& [format, value] : lines) {
        std::snprintf(line, sizeof line, format, value);
        PostStatusTty(line, kDetailMask);
    }
    return status;
}

bool TapeFirmwareUpgrade::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kTapeUpgradeNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = -1;
    if (PromptYesNoId(kConfirmText, true) == kAnswerYes) {
        PostProgress(10, kEveryLevel);
        PostStatusLineId(kWaitingText, kEveryLevel, true);
        tape_->WaitUntilReady(2000, 500, &sense);
        // Only a drive without a tape takes new firmware.
        if (!no_medium(sense) || tape_->Drive()->TestUnitReady(nullptr) == ZVX_SCSI_DONE) {
            code = kCodeNotReady;
            result = 0;
        } else {
            PromptOkId(kPowerText);
            result = Download(&sense, &code);
            if (result == 1) {
                PostProgress(99, kEveryLevel);
                PostStatusLineId(kWaitingText, kEveryLevel, true);
                Sleep(120000);
                const uint64_t deadline = plat::tick_count64() + 120000;
                while (plat::tick_count64() < deadline) {
                    SENSE_AREA s{};
                    if (tape_->WaitUntilReady(6000, 2000, &s) == ZVX_SCSI_DONE || no_medium(s)) break;
                }
                PromptOkId(kDoneText);
            }
        }
    }
    ReportBlockResult(result, tape_->GetErrorFamily(), kTapeUpgradeNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
