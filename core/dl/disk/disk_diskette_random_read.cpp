/*
 * Builds three random iterators, for sector, head and track, and hands them to the inherited read
 * test through walk_. StartTest has to succeed first, because the limits come from the drive's end
 * and start values. The walk is cleared before it is filled and again after the read, so no
 * iterator is carried from one run to the next.
 */
#include "disk_diskette_random_read.h"

#include "disk_diskette_common.h"

bool RandomDisketteReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterRange(block_, range_, DiskRange::kRandom,
                         {.userLevels = ZVX_UL_ALL, .interactive = DisketteInteractive(GetLibrary()), .remote = true,
                          .media = true, .multiTaskMask = kDiskMultitask},
                         base);
}

bool RandomDisketteReadTest::Execute(plat::Window window, int32_t recordNumber) {
    if (StartTest(window, recordNumber)) {
        // The drive's own end values serve as the limits and also as the fallback ends of the
        // range.
        const int32_t es = endSector_, eh = endHead_, et = endTrack_;
        const int32_t last = DisketteEndSector(*this, range_.Value(DiskRange::kEndSector, es, es), true);
        const float coverage = static_cast<float>(range_.Value(DiskRange::kPercentCov, 100, 100));
        walk_.Clear();
        walk_.sector = new blockiter::RandomIterator(last, static_cast<uint32_t>(es), 100.0f,
                                                     range_.Value(DiskRange::kStartSect, es, startSector_));
        // Heads count from 0, so their number is eh + 1, while sectors count from 1 and es already
        // is their number. With es 18 and eh 1 the iterators get 18 and 2.
        walk_.head = new blockiter::RandomIterator(range_.Value(DiskRange::kEndHead, eh, eh),
                                                   static_cast<uint32_t>(eh + 1), 100.0f,
                                                   range_.Value(DiskRange::kStartHead, eh, startHead_));
        walk_.track = new blockiter::RandomIterator(range_.Value(DiskRange::kEndTrack, et, et),
                                                    static_cast<uint32_t>(et), coverage,
                                                    range_.Value(DiskRange::kStartTrack, et, startTrack_));
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return true;
}
