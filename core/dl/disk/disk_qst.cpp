/*
 * Runs the drive's short and then its extended self-test, follows with a verify sweep over the
 * configured tracks and heads, and reports the failures as one summed code. Execute builds walk_
 * from range_, Qualify drives the stages, and RunSelfTest starts one self-test and polls its
 * status. They share one 512-byte SMART page: Qualify reads it first for the polling times, and
 * each poll overwrites it with fresh status. A stop skips the remaining stages.
 */
#include "disk_qst.h"

#include <algorithm>
#include <string>

#include "disk_dps.h"
#include "disk_text.h"

namespace {

enum : uint32_t {
    kStrQuickCompletion = 2057,
    kStrComprehensiveCompletion = 2058,
    kStrTakesLonger = 2542,
};

constexpr uint8_t kSelfTestAbort = 127;

}  // namespace

// Three seconds per polling minute, held to 1 to 30: 2 minutes give 6 seconds, 10 or more give 30,
// and 0 gives 1, which keeps RunSelfTest from dividing by zero.
uint32_t DiskQSTTest::PollWait(uint8_t minutes) { return std::clamp<uint32_t>(minutes * 60u / 20u, 1, 30); }

bool DiskQSTTest::Wait(uint32_t seconds) {
    // 12 seconds are slept as 5, 5 and 2, with a check for a stop after each slice.
    for (uint32_t waited = 0; waited < seconds; waited += 5) {
        if (Sleep(std::min<uint32_t>(5, seconds - waited) * 1000) || CheckTerminate()) return true;
    }
    return CheckTerminate() != 0;
}

DiskQSTTest::Stage DiskQSTTest::RunSelfTest(uint8_t kind, uint8_t* page) {
    DiskDevice* d = disk_;
    // Read before the self-test starts, as the polls below overwrite the page.
    const uint8_t minutes = page[kind == 1 ? 372 : 373];
    // The poll limit divides by this wait: an allowance of 15 minutes at 30 seconds gives 900 / 30
    // + 1 = 31 polls.
    const uint32_t wait = PollWait(minutes);
    bool unusable = false;
    // The drive's own time and half as much again; then the test is
    // stopped and counts as failed.
    const uint32_t limit = DiskDPSTest::PollLimit(minutes, &unusable) * 60 / wait + 1;
    // A refused start would leave the last test's status to be read.
    if (!d->ExecuteSelfTest(kind)) return Stage::kFailed;
    Sleep(1000);
    const std::string f = disktext::Text(GetLibrary(), kind == 1 ? kStrQuickCompletion : kStrComprehensiveCompletion);
    for (uint32_t polls = 1;; ++polls) {
        const bool stop = Wait(wait);
        d->DoVerify(10, 12, 3);
        d->DoVerify(10, 3, 12);
        if (!d->DoReadAttributeBuffer(page)) return Stage::kFailed;
        // The high four bits are the status, the low four the tenths still to run: 0xF3 is status
        // 15, in progress, with 30 percent left, and is shown as 60. The display stops at 90, and
        // a count above 9 is held at 0.
        const uint8_t status = page[363] >> 4;
        const int percent = std::max(0, 90 - (page[363] & 0x0F) * 10);
        PostProgress(percent, kDLAllLevels);
        PostStatusLine(disktext::FormatText(f.c_str(), percent).c_str(), kDLAllLevels, false);
        // The status is read and posted once more before a stop is obeyed; the self-test is then
        // cancelled, as the drive would otherwise run it on by itself.
        if (stop || CheckTerminate()) {
            d->ExecuteSelfTest(kSelfTestAbort);
            Sleep(1000);
            return Stage::kAborted;
        }
        // Aborted by the host or interrupted by a reset: neither says anything about the drive's
        // health.
        if (status == 1 || status == 2) return Stage::kAborted;
        if (status == 0) return Stage::kPassed;
        if (status != 15) return Stage::kFailed;  // 3-7, and a status the drive does not define
        if (polls >= limit) {
            d->ExecuteSelfTest(kSelfTestAbort);
            PostStatusTtyId(kStrTakesLonger, kDLAllLevels);
            return Stage::kFailed;
        }
    }
}

void DiskQSTTest::Qualify() {
    DiskDevice* d = disk_;
    const uint8_t dev = d->GetDeviceType();
    if (!walk_.track || !walk_.head) return;
    uint8_t page[512] = {};
    // An unreadable page gives no polling times and no status to judge.
    if (!d->DoReadAttributeBuffer(page)) {
        ReportPlainError(0, dev, kDiskKeySelfTest, 3, kStrSmartUnreadable);
        return;
    }
    if (GetTestingInterface()) {
        uint8_t status = 0, sector = 0;
        if (d->CheckLogHistory(&status, &sector) == 0) {
            ReportPlainError(0, dev, kDiskKeySelfTest, 2);
            return;
        }
    }
    PostStatusTty("TestType is QUICKTEST", kDiskDetail);
    PostStatusTty("retcode: 1", kDiskDetail);

    uint16_t code = 0;
    bool aborted = false;
    const struct {
        uint8_t kind;
        const char* text;
        uint16_t failure;
    } stages[] = {{1, nullptr, 1}, {2, "TestType is COMPREHENSIVE", 2}};
    // A failed self-test does not keep the next from running. The values 1, 2 and 4 stay distinct
    // in the sum: the short test and the sweep failing give 5, reported as 15.
    for (const auto& s : stages) {
        if (s.text) PostStatusTty(s.text, kDiskDetail);
        const Stage r = RunSelfTest(s.kind, page);
        if (r == Stage::kAborted) {
            aborted = true;
            break;
        }
        d->LogTestResult(page, s.kind);
        if (r == Stage::kFailed) code = static_cast<uint16_t>(code + s.failure);
    }

    if (!aborted) {
        const std::string trackLine = disktext::Text(GetLibrary(), kStrTrack);
        bool failed = false;
        // The first callback ends the sweep at the first failed verify, the second when a stop is
        // asked.
        walk_.Walk(
            walk_.track->First(), false,
            [&](uint32_t t, uint32_t h, uint32_t) {
                failed = !d->DoVerify(GetVerifySectorCount(), static_cast<int32_t>(t), h);
                return !failed;
            },
            [&](uint32_t done, uint32_t&) {
                PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
                aborted = CheckTerminate();
                if (!aborted) TrackProgress(*walk_.track);
                return !aborted;
            });
        if (failed) code = static_cast<uint16_t>(code + 4);
    }

    // A failure found before a stop is still reported; a stop with none
    // found is aborted, never passed.
    if (code) {
        ReportDpsStatusError(0, dev, kDiskKeyQualification, static_cast<uint16_t>(10 + code), page[363]);
    } else if (aborted) {
        PostTestAborted();
    } else {
        ReportPassed();
    }
}

bool DiskQSTTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kHeadsTracks,
                         {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}, base);
}

bool DiskQSTTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Sequential(range_, *this);
        Qualify();
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
