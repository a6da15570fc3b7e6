/*
 * Gives WalkWrites a callback that reads the sectors at one position and lets WriteReadCompare
 * write them back and check them; a failure is reported there and ends the walk. Execute does not
 * start the test or fill walk_, so both must be done before it is called, and with an incomplete
 * walk it returns true without a report.
 */
#include "disk_rwrc_walk.h"

#include <string>
#include <vector>

#include "disk_text.h"

bool RWRCTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    if (d->IsMegaIde()) return ReportPassed(), true;
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    const uint8_t type = d->GetDeviceType();
    const uint32_t count = GetReadSectorCount();
    // The buffers have room for sectors of the largest size, while words counts sectors of
    // kDiskSectorBytes.
    std::vector<uint16_t> first(count * kDiskLargestSector / 2), second(count * kDiskLargestSector / 2);
    const uint32_t words = count * kDiskSectorBytes / 2;
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    WalkOutcome o;
    WalkWrites(walk_, true, o, [&](uint32_t t, uint32_t h, uint32_t s) {
        const int32_t c = static_cast<int32_t>(t);
        uint16_t k2 = 0, k3 = 0;
        ClearBuffer(first.data(), words);
        if (!d->DoRead(count, c, h, s, reinterpret_cast<uint8_t*>(first.data()))) {
            // WriteReadCompare is skipped after a failed read, so a buffer that was not properly
            // filled is not written to the drive.
            k2 = kDiskKeyTransfer;
            o.failed = true;
        } else if (!WriteReadCompare(count, c, h, s, first.data(), second.data(), words, o, k2, k3) && o.refused) {
            return false;
        }
        if (o.failed) {
            const std::string f = disktext::Format(GetLibrary(), kStrRwrcError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            const uint8_t bios = d->GetLastStatus();
            uint8_t regs[7];
            ReportChsBiosTaskError(0, type, k2, k3, c, static_cast<int32_t>(h), static_cast<int32_t>(s), bios,
                                   TaskRegisters(regs));
            return false;
        }
        return SectorDone(where, t, h, s, o.terminated);
    });
    return true;
}
