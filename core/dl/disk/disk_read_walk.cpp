/*
 * Reads the medium position by position along a walk over track, head and sector, and reports a
 * pass if the walk reaches its end. ReadTest::Execute expects its caller to have filled walk_. The
 * first callback reads and reports an error, the second checks for a stop and posts progress;
 * either one returning false ends the walk and withholds the pass.
 */
#include "disk_read_walk.h"

#include <string>
#include <vector>

#include "disk_text.h"

namespace {

enum : uint32_t { kStrLba = 2064 };

}  // namespace

bool ReadTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    uint32_t t = walk_.track->First();
    if (!MediaReady(type)) return true;
    const uint32_t count = GetReadSectorCount();
    // Sized for the largest sector, so a full transfer fits whatever the medium's sector size.
    std::vector<uint8_t> buffer(count * kDiskLargestSector);
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    const bool mega = d->IsMegaIde();
    const std::string lbaLine = disktext::Text(GetLibrary(), kStrLba);
    int32_t lastPercent = 99;
    const bool ended = walk_.Walk(
        t, true,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            bool ok;
            if (mega) {
                // The block number counts from 0, with 15 heads and 255 sectors a track: track 2,
                // head 3, sector 1 gives (2 * 15 + 3) * 255 + 0 = 8415.
                PostStatusLine(
                    disktext::FormatText(lbaLine.c_str(), static_cast<unsigned long>((t * 15 + h) * 255 + s - 1)).c_str(),
                    kDLAllLevels, false);
                ok = MegaIdeRead(t, h, s, d->GetPhysicalIndex());
            } else {
                PostStatusLine(disktext::FormatText(where.c_str(), t, h, s).c_str(), kDLAllLevels, false);
                ok = d->DoRead(count, static_cast<int32_t>(t), h, s, buffer.data());
            }
            if (ok) return true;
            const std::string f = disktext::Format(GetLibrary(), kStrReadError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            if (IsDiskette()) {
                ReportChsBiosError(0, kDeviceTypeDiskette, kDiskKeyTransfer, 0, static_cast<int32_t>(t),
                                   static_cast<int32_t>(h), static_cast<int32_t>(s), d->GetLastStatus());
            } else {
                uint8_t regs[7];
                ReportChsBiosTaskError(0, type, kDiskKeyTransfer, 0, static_cast<int32_t>(t), static_cast<int32_t>(h),
                                       static_cast<int32_t>(s), d->GetLastStatus(), TaskRegisters(regs));
            }
            return false;
        },
        [&](uint32_t, uint32_t&) {
            if (CheckTerminate()) {
                PostTestAborted();
                return false;
            }
            if (mega) {
                // Whole percents, each posted once.
                const uint32_t n = walk_.track->GetCount();
                // With 1000 tracks, visits 10 to 19 all give 1 percent, which is posted once. The
                // product is taken in 64 bits so that it cannot overflow, and a zero count gives
                // 0.
                const int32_t percent = n ? static_cast<int32_t>(uint64_t(walk_.track->GetVisited()) * 100 / n) : 0;
                if (percent != lastPercent) PostProgress(percent, kDLAllLevels);
                lastPercent = percent;
            } else {
                ReportProgress(walk_.track->GetVisited(), 0, walk_.track->GetCount());
            }
            return true;
        });
    // A stopped walk is aborted, never passed.
    if (ended) ReportPassed();
    // True on every path, early returns and failures included; the outcome goes out through the
    // Report calls.
    return true;
}
