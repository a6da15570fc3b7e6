/*
 * Reads a sample of the tracks, with full coverage of heads and sectors, through three alternating
 * iterators handed to DiskWalk::Walk. The callbacks record the place of a failed read, notice
 * termination and post progress, and they share the flags failed and stopped. Once the walk ends,
 * those flags select one of three endings: aborted, read error or passed with its timing.
 */
#include "disk_soft_error.h"

#include <cstdio>
#include <string>
#include <vector>

#include "disk_text.h"
#include "platform/clock.h"

namespace {

enum : uint32_t {
    kStrReadingTrack = 2039,
    kStrTestTimeTitle = 8068,
    kKeySftErrTime = 8094,
    kKeyPercentCov = 7209,
};

}  // namespace

SoftErrorDetectionTest::~SoftErrorDetectionTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool SoftErrorDetectionTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    spins_[0] = new ZVXSpinButton(GetLibrary(), kKeySftErrTime);
    spins_[1] = new ZVXSpinButton(GetLibrary(), kKeyPercentCov);
    bool ok = block_->Begin(GetTestId());
    // The time in milliseconds only feeds the estimate line printed after a pass; nothing in the
    // sweep stops when it runs out.
    ok = spins_[0]->Add(kStrTestTimeTitle, 0, 1, 100000, 10000, 10000, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrRangeTitle + 9, 0, 1, 100, 12, 12, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .multiThread = false, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

bool SoftErrorDetectionTest::Execute(plat::Window window, int32_t recordNumber) {
    // The sweep runs on the range it has when the geometry cannot be read.
    StartTest(window, recordNumber);
    // The fallback of 12 percent equals the default given to the coverage control.
    const float coverage = static_cast<float>(spins_[1] ? spins_[1]->GetValue() : 12);
    blockiter::AlternatingIterator tracks(static_cast<uint32_t>(GetEndTrack()), coverage, 1, GetStartTrack());
    blockiter::AlternatingIterator heads(static_cast<uint32_t>(GetEndHead()), 100.0f, 1, GetStartHead());
    blockiter::AlternatingIterator sectors(static_cast<uint32_t>(GetEndSector()), 100.0f, 1, GetStartSector());
    const uint32_t start = plat::tick_count();
    const uint32_t count = GetReadSectorCount();
    // The buffer takes the larger of the two transfer sizes, since the MegaIde path reads
    // kDiskMegaIdeSectors whatever the read count is.
    std::vector<uint8_t> buffer(kDiskSectorBytes * (count > kDiskMegaIdeSectors ? count : kDiskMegaIdeSectors));
    const std::string reading = disktext::Text(GetLibrary(), kStrReadingTrack);
    bool failed = false, stopped = false;
    uint32_t ft = 0, fh = 0, fs = 0;
    auto reading_line = [&](uint32_t t) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%u", reading.c_str(), t);
        PostStatusLine(line, kDLAllLevels, false);
    };
    uint32_t t = tracks.First();
    reading_line(t);
    DiskWalk::Walk(
        tracks, heads, &sectors, t,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            // MegaIde drives are addressed by block, with 15 heads and 255 sectors a track,
            // sectors counted from 1. Track 2, head 3, sector 1 becomes (2 * 15 + 3) * 255 + 0 =
            // 8415.
            const bool ok = disk_->IsMegaIde() ? MegaIdeReadBlocks((t * 15 + h) * 255 + s - 1, buffer.data()) == 0
                                               : disk_->DoRead(count, static_cast<int32_t>(t), h, s, buffer.data());
            if (!ok) {
                failed = true;
                // The place is copied out because the error line is written after the walk, when
                // the callback's parameters are gone.
                ft = t, fh = h, fs = s;
            }
            return ok;
        },
        [&](uint32_t) {
            stopped = CheckTerminate();
            if (!stopped) TrackProgress(tracks);
            return !stopped;
        },
        [&](uint32_t, uint32_t& t) {
            // The next track's line, when there is one.
            if (tracks.HasMore()) reading_line(t);
            return true;
        });
    // Termination is tested first, so a run that was stopped reports an abort even if a read had
    // failed as well.
    if (stopped) {
        PostTestAborted();
    } else if (failed) {
        PostStatusLine(disktext::Format(GetLibrary(), kStrReadError, static_cast<int32_t>(ft), static_cast<int32_t>(fh),
                                static_cast<int32_t>(fs)).c_str(),
                       kDLAllLevels, true);
        ReportPlainError(0, disk_->GetDeviceType(), 2, 0);
    } else {
        char line[64];
        std::snprintf(line, sizeof line, "Estimated Test Time: %d ms", spins_[0] ? spins_[0]->GetValue() : 10000);
        PostStatusTty(line, kDiskDetail);
        // Unsigned subtraction keeps the elapsed time right if the tick counter wraps once during
        // the sweep.
        std::snprintf(line, sizeof line, "Total Test Time: %u ms", plat::tick_count() - start);
        PostStatusTty(line, kDiskDetail);
        ReportPassed();
    }
    FreeMessageArea();
    // True is returned for an abort and a read error too; the outcome travels through the posted
    // messages.
    return true;
}
