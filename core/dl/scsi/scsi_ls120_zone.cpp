/*
 * Writes a pattern to short runs of blocks at the start of each zone, reads every block back at
 * once and compares it. ZoneStartBlocks supplies the starts, Execute walks them until one does not
 * return 1, and TestZone does the work on a zone. The controls come from CreateTestRecord, which
 * has to run before Execute. A refused write is remembered in refused_, because TestZone returns
 * the same -1 for it as for a stop by the operator.
 */
#include "scsi_ls120_zone.h"

#include <algorithm>
#include <cstring>

#include "scsi_block_kernels.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

// The distance between the runs of one zone, larger than the longest run the spin button's limit
// of 50 allows, so they do not overlap. Zone 3044 with three tracks has runs at 3044, 3144 and
// 3244.
constexpr uint32_t kTrackStride = 100;
constexpr uint32_t kProgressEnd = 108;

enum : uint32_t {
    kReadingText = 2023,
    kBlocksTitle = 8232,
    kTracksTitle = 8233,
    kBlocksKey = 8242,
    kTracksKey = 8243,
    kVerifyingZonesText = 8251,
    kWritingText = 8252,
};

// The track count is held to 3, so the default case is track 3. Neighbouring runs thus get
// different bytes.
uint8_t track_pattern(uint32_t track) {
    switch (track) {
    case 1: return 0xAA;
    case 2: return 0x00;
    default: return 0xEE;
    }
}

}  // namespace

// Two walks with steps that shrink by 51 each time: the first goes 3044, 8951, 14807 and so on up
// to 242582, the second starts again at 1100 and ends at 233975. Execute's progress figures depend
// on the counts 53 and 51 and on this order, so a change here must be carried over there.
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
    // Kept in a variable so that the record is registered even after a failed write of the block.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

int ZoneTest::TestZone(uint32_t start, SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    const uint32_t blocks = static_cast<uint32_t>(std::clamp(blocks_->GetValue(), 1, 50));
    const uint32_t tracks = static_cast<uint32_t>(std::clamp(tracks_->GetValue(), 1, 3));
    // One retry record serves all the reads and writes of the zone.
    RetryRecord retry = NewRetryRecord();
    PostStatusLineId(kVerifyingZonesText, kEveryLevel, true);
    unsigned char pattern[kLs120BlockBytes], back[kLs120BlockBytes];
    uint32_t z = start;
    for (uint32_t t = 1; t <= tracks; ++t) {
        std::memset(pattern, track_pattern(t), sizeof pattern);
        for (uint32_t i = 0; i <= blocks; ++i) {
            const uint32_t lba = z + i;
            PostStatusLineId(kWritingText, kEveryLevel, false);
            *sense = SENSE_AREA{};
            if (d->WriteBlocksRetry(pattern, kLs120BlockBytes, lba, 1, sense, &retry) != ZVX_SCSI_DONE) {
                // Checked before a code is chosen, so a write held back by the gate ends the test
                // as refused and not as a failed block.
                if (RefusedByWriteGate(*sense)) {
                    refused_ = true;
                    return -1;
                }
                *code = retry.passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
                *block = lba;
                return 0;
            }
            PostStatusLineId(kReadingText, kEveryLevel, false);
            // Filled with the complement of the pattern, 0x55 for 0xAA, so a read that reports
            // success without delivering data fails the comparison.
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
        // A stop request is looked at between tracks, so the run in progress is finished first.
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
    // Reset here because the member would otherwise carry a refusal over from an earlier run of
    // the same object.
    refused_ = false;
    RefreshMedia(kLs120RefreshMs);
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(kLs120VerifyMediaMs)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1 && !AskToChangeMedium(*this)) status = -1;
    if (status == 1) {
        const std::vector<uint32_t> zones = ZoneStartBlocks();
        // The first walk reports 1 to 53; the second goes on at 55 for n = 53 and reaches 105 for
        // n = 103.
        for (size_t n = 0; n < zones.size() && status == 1; ++n) {
            // 53 zones of the first walk, 51 of the second, two without progress.
            if (n < 53) ReportProgress(static_cast<int64_t>(n + 1), 1, kProgressEnd);
            else if (n < 104) ReportProgress(static_cast<int64_t>(n - 53 + 1 + 54), 1, kProgressEnd);
            status = TestZone(zones[n], &sense, &code, &block);
        }
        // Posted once, after the loop, and its result replaces the -1 that ended the walk.
        if (refused_) status = PostWriteRefused();
    }
    RemoveMediaIfAsked();
    // The block is still -1 unless TestZone failed on one and stored its number.
    ReportBlockResult(status, family, kZoneTestNumber, code, sense, block, 0, 0);
    FreeMessageArea();
    return true;
}
