/*
 * Writes each sector of a walk, reads it back and compares, stopping at the first failure or
 * refused write. CreateTestRecord adds the two controls that choose the data, so its caller must
 * have opened a parameter block before and must close it after. Execute takes their values, fills
 * one buffer with a repeated 16-bit word and lets WriteReadCompare do the work at each position.
 * The three iterators in walk_ must be set, or nothing is written.
 */
#include "disk_wrc_walk.h"

#include <string>
#include <vector>

#include "block_random.h"
#include "disk_text.h"

namespace {

enum : uint32_t {
    kStrWritePatternTitle = 2219,
    kStrRandomDataTitle = 2220,
    kStrWrcError = 2530,
    kKeyWritePattern = 7212,
    kKeyRandomData = 7213,
};

}  // namespace

WRCTest::~WRCTest() {
    delete pattern_;
    delete randomData_;
}

bool WRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    pattern_ = new ZVXSpinButton(GetLibrary(), kKeyWritePattern);
    randomData_ = new ZVXCheckBox(GetLibrary(), kKeyRandomData);
    if (!pattern_ || !randomData_) return false;
    bool ok = pattern_->Add(kStrWritePatternTitle, 0, 0, 0xFFFF, 0x55AA, 0x55AA, 16, kDLAllLevels);
    // The call stands before && ok so that the second control is added even when the first one
    // failed.
    ok = randomData_->Add(kStrRandomDataTitle, 0, 0, kDLAllLevels) && ok;
    return base && ok;
}

bool WRCTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    const uint8_t type = d->GetDeviceType();
    const bool random = randomData_ && randomData_->IsChecked();
    currentPattern_ = static_cast<uint16_t>(pattern_ ? pattern_->GetValue() : 0x55AA);
    const uint32_t count = GetReadSectorCount();
    const uint32_t words = count * kDiskSectorBytes / 2;
    // Both buffers have room for the largest sector, though only the first words entries are
    // filled here.
    std::vector<uint16_t> out(count * kDiskLargestSector / 2), in(count * kDiskLargestSector / 2);
    FillBuffer(out.data(), currentPattern_, words);
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    WalkOutcome o;
    WalkWrites(walk_, true, o, [&](uint32_t t, uint32_t h, uint32_t s) {
        const int32_t c = static_cast<int32_t>(t);
        if (random) {
            currentPattern_ = static_cast<uint16_t>(blockiter::Random15());
            FillBuffer(out.data(), currentPattern_, words);
        }
        uint16_t k2 = 0, k3 = 0;
        if (!WriteReadCompare(count, c, h, s, out.data(), in.data(), words, o, k2, k3)) {
            // A refused write is left to the flag in o; other failures are posted here with the
            // codes k2 and k3.
            if (o.refused) return false;
            const std::string f = disktext::Format(GetLibrary(), kStrWrcError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            ReportChsBiosError(0, type, k2, k3, c, static_cast<int32_t>(h), static_cast<int32_t>(s),
                               d->GetLastStatus());
            return false;
        }
        return SectorDone(where, t, h, s, o.terminated);
    });
    return true;
}
