#include "scsi_ls120_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kCylinders = 80;
constexpr uint32_t kTrackStride = 100;
constexpr uint32_t kProgressEnd = 108;

enum : uint32_t {
    kReadingText = 2023,
    kWriteRefusedText = 3050,
    kCylinderTitle = 8230,
    kAllTracksTitle = 8231,
    kBlocksTitle = 8232,
    kTracksTitle = 8233,
    kCylinderKey = 8240,
    kAllTracksKey = 8241,
    kBlocksKey = 8242,
    kTracksKey = 8243,
    kFormattingText = 8250,
    kVerifyingZonesText = 8251,
    kWritingText = 8252,
    kChangeMediumQuestion = 8253,
};

std::string module_text(const DiagnosticLibrary* lib, uint32_t id) {
    char text[512] = {};
    lib->LoadModuleString(id, text, sizeof text);
    return text;
}

// A change the write gate held back ends the run aborted, with the reason.
int held_back(DiagnosticTest& t) {
    const std::string why = module_text(t.GetLibrary(), kWriteRefusedText);
    t.PostStatusLine(why.c_str(), kEveryLevel, true);
    t.PostLogText(why.c_str(), kEveryLevel);
    return -1;
}

uint8_t track_pattern(uint32_t track) {
    switch (track) {
    case 1: return 0xAA;
    case 2: return 0x00;
    default: return 0xEE;
    }
}

}  // namespace

std::vector<uint32_t> scsimod::ZoneStartBlocks() {
    std::vector<uint32_t> zones;
    for (const auto& [first, count] : {std::pair<uint32_t, uint32_t>{3044, 53}, {1100, 51}}) {
        uint32_t z = first;
        for (uint32_t k = 1; k <= count; ++k) {
            zones.push_back(z);
            z += 5958 - 51 * k;
        }
    }
    zones.push_back(241000);
    zones.push_back(245000);
    return zones;
}

bool AskToChangeMedium(MediaBaseTest& test) {
    if (!test.GetStorageDevice()->IsPromptingAllowed()) return true;
    char text[512] = {};
    std::snprintf(text, sizeof text, module_text(test.GetLibrary(), kChangeMediumQuestion).c_str(),
                  GetMsgEx(test.GetStorageDevice()->GetTitleHandle()));
    return static_cast<uint32_t>(test.PromptYesNo(text, true)) == static_cast<uint32_t>(kAnswerYes);
}

// --- Format Test ------------------------------------------------------------------

FormatTest::~FormatTest() {
    delete parameters_;
    delete cylinder_;
    delete all_tracks_;
}

bool FormatTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    cylinder_ = new ZVXSpinButton(lib, kCylinderKey);
    all_tracks_ = new ZVXCheckBox(lib, kAllTracksKey);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(cylinder_, kCylinderTitle, 0, 79, 79, 79, 10, kEveryLevel),
        Param::Check(all_tracks_, kAllTracksTitle, 0, 0, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

int FormatTest::CheckTrack(uint32_t cylinder, uint32_t head, SENSE_AREA* sense, uint16_t* code) {
    unsigned char expected[kBlockBytes], buffer[kBlockBytes] = {};
    std::memset(expected, kFormatFill, sizeof expected);
    RetryRecord retry = NewRetryRecord();
    const uint32_t lba = cylinder * 2 * kBlocksPerTrack + head * kBlocksPerTrack;
    if (GetStorageDevice()->ReadBlocksRetry(buffer, lba, 1, 0, sense, &retry) != ZVX_SCSI_DONE) {
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    if (std::memcmp(expected, buffer, sizeof buffer) != 0) {
        *code = kCodeFormatPatternMissing;
        return 0;
    }
    return 1;
}

bool FormatTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kFormatTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    RefreshMedia(kMediaRefreshMs);
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(kVerifyMediaMs)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1 && !AskToChangeMedium(*this)) status = -1;
    if (status == 1) {
        const bool all = all_tracks_->IsChecked() != 0;
        uint32_t cylinder = all ? 0 : static_cast<uint32_t>(std::clamp(cylinder_->GetValue(), 0, 79));
        const uint32_t to_do = all ? kCylinders : 1;
        uint32_t head = 0, done = 0;
        while (done < to_do && status == 1) {
            char line[64];
            std::snprintf(line, sizeof line, module_text(GetLibrary(), kFormattingText).c_str(), head, cylinder);
            PostStatusLine(line, kEveryLevel, true);
            sense = SENSE_AREA{};
            if (d->FormatUnit(static_cast<unsigned char>(head), static_cast<unsigned char>(cylinder), 1, 1, 0, 0x24,
                              &sense) == ZVX_SCSI_DONE) {
                status = CheckTrack(cylinder, head, &sense, &code);
            } else if (RefusedByWriteGate(sense)) {
                status = held_back(*this);
                break;
            } else {
                code = kCodeFormatError;
                status = 0;
            }
            if (head == 1) {
                ++cylinder;
                ++done;
                ReportProgress(done, 0, to_do);
                head = 0;
            } else {
                head = 1;
            }
            if (status == 1 && CheckTerminate()) status = -1;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kFormatTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- Zone Test ----------------------------------------------------------------------

ZoneTest::~ZoneTest() {
    delete parameters_;
    delete blocks_;
    delete tracks_;
}

bool ZoneTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    blocks_ = new ZVXSpinButton(lib, kBlocksKey);
    tracks_ = new ZVXSpinButton(lib, kTracksKey);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(blocks_, kBlocksTitle, 1, 50, 4, 4, 10, kEveryLevel),
        Param::Spin(tracks_, kTracksTitle, 1, 3, 3, 3, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

int ZoneTest::TestZone(uint32_t start, SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    const uint32_t blocks = static_cast<uint32_t>(std::clamp(blocks_->GetValue(), 1, 50));
    const uint32_t tracks = static_cast<uint32_t>(std::clamp(tracks_->GetValue(), 1, 3));
    RetryRecord retry = NewRetryRecord();
    PostStatusLineId(kVerifyingZonesText, kEveryLevel, true);
    unsigned char pattern[kBlockBytes], back[kBlockBytes];
    uint32_t z = start;
    for (uint32_t t = 1; t <= tracks; ++t) {
        std::memset(pattern, track_pattern(t), sizeof pattern);
        for (uint32_t i = 0; i <= blocks; ++i) {
            const uint32_t lba = z + i;
            PostStatusLineId(kWritingText, kEveryLevel, false);
            *sense = SENSE_AREA{};
            if (d->WriteBlocksRetry(pattern, kBlockBytes, lba, 1, sense, &retry) != ZVX_SCSI_DONE) {
                if (RefusedByWriteGate(*sense)) {
                    refused_ = true;
                    return -1;
                }
                *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
                *block = lba;
                return 0;
            }
            PostStatusLineId(kReadingText, kEveryLevel, false);
            std::memset(back, ~pattern[0], sizeof back);
            if (d->ReadBlocksRetry(back, lba, 1, 0, sense, &retry) != ZVX_SCSI_DONE) {
                *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
                *block = lba;
                return 0;
            }
            if (std::memcmp(pattern, back, sizeof back) != 0) {
                *code = kCodeCompareFailed;
                *block = lba;
                return 0;
            }
        }
        if (CheckTerminate()) return -1;
        z += kTrackStride;
    }
    return 1;
}

bool ZoneTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(kZoneTestNumber);
    uint16_t code = 0;
    int64_t block = -1;
    SENSE_AREA sense{};
    refused_ = false;
    RefreshMedia(kMediaRefreshMs);
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(kVerifyMediaMs)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1 && !AskToChangeMedium(*this)) status = -1;
    if (status == 1) {
        const std::vector<uint32_t> zones = ZoneStartBlocks();
        for (size_t n = 0; n < zones.size() && status == 1; ++n) {
            // 53 zones of the first walk, 51 of the second, two without progress.
            if (n < 53) ReportProgress(static_cast<int64_t>(n + 1), 1, kProgressEnd);
            else if (n < 104) ReportProgress(static_cast<int64_t>(n - 53 + 1 + 54), 1, kProgressEnd);
            status = TestZone(zones[n], &sense, &code, &block);
        }
        if (refused_) status = held_back(*this);
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kZoneTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return true;
}
