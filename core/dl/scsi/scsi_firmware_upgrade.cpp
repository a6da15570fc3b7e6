/*
 * Checks a firmware image and its target unit, then sends the image in chunks. CreateTestRecord
 * remembers the unit's model and builds the file name control; Download later reads the file, asks
 * whether a change is allowed, compares the model again, plans the chunks and hands them to
 * SendChunks. Derived classes supply UnitModel and SendChunk, so the transport stays out of this
 * code. The checks come before the first chunk because a download that stops halfway can leave the
 * unit needing recovery.
 */
#include "scsi_firmware_upgrade.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/storage.h"

using namespace scsimod;

namespace {

constexpr int32_t kPathLength = 255;

enum : uint32_t {
    kFileKey = 8148,
    kFileTitle = 8149,
    kUpgradingText = 8143,
    kNoFileText = 8144,
    kRecoveryText = 8145,
    kNotAllowedText = 8146,
    kWrongUnitText = 8147,
};

// Drops trailing spaces and NULs, so that padding alone does not make two model names differ.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// The mode for the next chunk is chosen from what remains after this one. 40000 bytes give 16384
// at 0 with mode 5, 16384 at 16384 with mode 6 and 7232 at 32768 with mode 7. A single chunk keeps
// mode 5, and size 0 gives an empty plan.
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

// 70000 bytes give two chunks of 32768 with mode 4, then 4464 at 65536 with mode 5. A single chunk
// keeps mode 4.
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

// Bytes 8 to 10 hold the length with the header counted in, high byte first: a full chunk is 16384
// + 12 = 16396, stored as 00 40 0C. The other header bytes stay 0.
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

FirmwareUpgradeTest::FirmwareUpgradeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : StorageTest(nameId, keywordId, testId, device) {}

FirmwareUpgradeTest::~FirmwareUpgradeTest() {
    delete parameters_;
    delete file_;
}

bool FirmwareUpgradeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    // Download compares this with a fresh answer, so it must be taken while the record is created.
    // UnitModel is virtual and could not be called for the derived class from the constructor.
    model_ = UnitModel();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    file_ = new ZVXEditText(GetLibrary(), kFileKey);
    bool ok = parameters_->Begin(GetTestId());
    ok = file_->Add(kFileTitle, "", kEveryLevel, kPathLength) && ok;
    ok = parameters_->End() && ok;
    const uint32_t level = GetStorageDevice()->GetDeviceTypeCode() == kDeviceTape ? kNotEndUserLevels : ZVX_UL_ALL;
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
    // Opening at the end makes tellg give the file's size; the read below must first seek back to
    // 0.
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
    // Checked before the resize, so an oversized file costs no memory. The limit is 16777216
    // bytes, and a file of just that size passes.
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

// The write gate is asked first and applies to simulated units too. A simulated backend needs
// nothing more; a real one also needs the setting to be exactly "yes".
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

// Stops at the first chunk that is not done, since later ones would leave a gap in the image. The
// message gives that chunk's offset and the image size, and sense keeps what SendChunk put there.
int FirmwareUpgradeTest::SendChunks(const std::vector<FirmwareChunk>& chunks, const std::vector<uint8_t>& image,
                                    SENSE_AREA* sense, uint16_t* code, int progress_step) {
    int progress = 10;
    for (const FirmwareChunk& c : chunks) {
        PostProgress(progress, kEveryLevel);
        progress += progress_step;
        if (SendChunk(c, image.data() + c.offset, sense) != ZVX_SCSI_DONE) {
            *code = kCodeFirmwareError;
            char line[256];
            std::snprintf(line, sizeof line, ModuleString(kRecoveryText).c_str(), c.offset,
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
        // No code is set here: -1 marks a refusal, not a failure of the unit.
        return -1;
    }
    // The unit answering now must be the one identified.
    const std::string now = trimmed(UnitModel());
    // An empty answer is refused even when the remembered model is empty too, as two blanks would
    // compare equal.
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
