/*
 * Times single-sector reads at randomly chosen tracks and passes the drive when the average is
 * within a limit in milliseconds. CreateTestRecord builds the controls, Execute turns their values
 * into a random track iterator and limitMs_, and RunWalk does the timing and reports. The iterator
 * serves one run: Execute makes it before RunWalk and frees it after. A stop request ends the run
 * as aborted, before an average is taken.
 */
#include "disk_performance.h"

#include <cstdio>
#include <vector>

#include "disk_text.h"
#include "platform/clock.h"

namespace {

enum : uint32_t {
    kStrCheckingPerformance = 2033,
    kStrPerformanceFailed = 2509,
    kStrAccessTimeTitle = 8066,
    kKeyEstTickCnt = 8092,
    kKeyStartTrack = 7206,
    kKeyEndTrack = 7207,
    kKeyPercentCov = 7209,
};

}  // namespace

// The controls, the block and the iterator belong to this object; deleting one that is still null
// does nothing, as when no record was created.
RandomDiskPerformanceTest::~RandomDiskPerformanceTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
    delete tracks_;
}

bool RandomDiskPerformanceTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    const uint32_t keys[4] = {kKeyEstTickCnt, kKeyStartTrack, kKeyEndTrack, kKeyPercentCov};
    for (int i = 0; i < 4; ++i) spins_[i] = new ZVXSpinButton(lib, keys[i]);
    bool ok = block_->Begin(GetTestId());
    // The call stands to the left of && ok, so a failed Add does not keep the later ones, or End,
    // from running.
    ok = spins_[0]->Add(kStrAccessTimeTitle, 0, 1, 70, 50, 50, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrRangeTitle + 6, 0, GetStartTrack(), GetEndTrack(), GetStartTrack(), GetStartTrack(), 10,
                        kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrRangeTitle + 7, 0, GetStartTrack(), GetEndTrack(), GetEndTrack(), GetEndTrack(), 10,
                        kDLAllLevels) && ok;
    ok = spins_[3]->Add(kStrRangeTitle + 9, 0, 1, 100, 5, 20, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskFactoryLevels, .multiThread = false}) && ok && base;
}

bool RandomDiskPerformanceTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t et = GetEndTrack();
        int32_t end = spins_[2] ? spins_[2]->GetValue() : et;
        int32_t start = spins_[1] ? spins_[1]->GetValue() : GetStartTrack();
        if (end == -1) end = et;
        if (start == -1) start = et;
        const float coverage = static_cast<float>(spins_[3] ? spins_[3]->GetValue() : 5);
        delete tracks_;
        tracks_ = new blockiter::RandomIterator(end, static_cast<uint32_t>(et), coverage, start);
        limitMs_ = static_cast<uint32_t>(spins_[0] ? spins_[0]->GetValue() : 50);
        RunWalk();
        delete tracks_;
        // Null again, so that neither the destructor nor the next run deletes the same iterator
        // twice.
        tracks_ = nullptr;
    }
    FreeMessageArea();
    return base != 0;
}


void RandomDiskPerformanceTest::RunWalk() {
    if (!tracks_) return;
    PostStatusLineId(kStrCheckingPerformance, kDLAllLevels, true);
    ReportProgress(50, 0, 100);
    const uint32_t start = plat::tick_count();
    std::vector<uint8_t> buffer(kDiskSectorBytes * kDiskMegaIdeSectors);
    bool last = false, stopped = false;
    uint32_t visited = 0;
    uint32_t track = tracks_->First();
    // The body runs at least once, so visited is nonzero when the average divides by it.
    do {
        ++visited;
        // MegaIdeReadBlocks signals success with 0, DoRead with true.
        if (disk_->IsMegaIde()) last = MegaIdeReadBlocks(track * 1000u, buffer.data()) == 0;
        else last = disk_->DoRead(1, static_cast<int32_t>(track), 1, 1, buffer.data());
        if (CheckTerminate()) {
            PostTestAborted();
            stopped = true;
            break;
        }
        track = tracks_->Next();
    } while (tracks_->HasMore());
    if (stopped) return;
    // Unsigned subtraction gives the right span even if the tick count wraps once.
    const uint32_t elapsed = plat::tick_count() - start;
    ReportProgress(75, 0, 100);
    ReportProgress(100, 0, 100);
    char line[96];
    std::snprintf(line, sizeof line, "Average access time: %u ms over %u reads", elapsed / visited, visited);
    PostStatusTty(line, kDiskDetail);
    // Integer division drops the fraction: 1019 ms over 20 reads averages 50 and meets a limit of
    // 50, while 1020 ms gives 51 and fails.
    if (last && elapsed / visited <= limitMs_) {
        ReportPassed();
        return;
    }
    PostStatusBoth(disktext::Text(GetLibrary(), kStrPerformanceFailed));
    ReportPlainError(0, disk_->GetDeviceType(), 0, 4);
}
