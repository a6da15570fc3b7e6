/*
 * Puts no pattern of its own on the drive: the bytes read from a sector are written back, and a
 * second read is compared with the first. Execute takes the number of regions from the control
 * made in CreateTestRecord and hands it to TestRegions, which begins at the drive's start position
 * and asks NextRegion for each later one. The first failed transfer or compare is reported and
 * ends the test, and so does a stop request.
 */
#include "disk_region.h"

#include <cstdio>
#include <string>
#include <vector>

#include "disk_text.h"

namespace {

enum : uint32_t {
    kStrTestSectorsTitle = 8067,
    kKeySectors = 8093,
};

}  // namespace

HDRegionTest::~HDRegionTest() {
    delete sectors_;
    delete block_;
}

bool HDRegionTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    sectors_ = new ZVXSpinButton(GetLibrary(), kKeySectors);
    bool ok = block_->Begin(GetTestId());
    // The call stands to the left of "&& ok", so it runs even after an earlier step failed, while
    // ok keeps that failure.
    ok = sectors_->Add(kStrTestSectorsTitle, 0, 1, 20000, 200, 200, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskTechnicianLevels, .multiTaskMask = kDiskMultitask}) && ok && base;
}

HDRegionTest::Position HDRegionTest::NextRegion(uint32_t k, uint32_t n, uint32_t endTrack, uint32_t endHead,
                                                uint32_t endSector) {
    const uint32_t heads = endHead + 1;
    const uint32_t perTrack = heads * endSector;
    // With no regions or no sectors in a track the divisions below would be by zero, so the first
    // sector of the drive is returned.
    if (n == 0 || perTrack == 0) return {0, 0, 1};
    // With end track 1023, end head 15, end sector 63 and n = 200, a track holds 1008 sectors and
    // step is 5155. Region 1 then lies 115 sectors into track 5, which is head 1, sector 53, as
    // sectors count from 1.
    const uint32_t step = endTrack * perTrack / n;
    const uint32_t a = k * step;
    const uint32_t inTrack = a % perTrack;
    return {static_cast<int32_t>(a / perTrack), static_cast<int32_t>(inTrack / endSector),
            static_cast<int32_t>(inTrack % endSector + 1)};
}

void HDRegionTest::TestRegions(uint32_t n) {
    if (disk_->IsMegaIde()) {
        ReportPassed();
        return;
    }
    const uint8_t type = disk_->GetDeviceType();
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    std::vector<uint16_t> first(kDiskSectorBytes / 2), second(kDiskSectorBytes / 2);
    Position p{GetStartTrack(), GetStartHead(), GetStartSector()};
    for (uint32_t i = 0; i < n; ++i) {
        auto* a = reinterpret_cast<uint8_t*>(first.data());
        auto* b = reinterpret_cast<uint8_t*>(second.data());
        const std::string error = disktext::Format(GetLibrary(), kStrRwrcError, p.track, p.head, p.sector);
        ClearBuffer(first.data(), kDiskSectorBytes / 2);
        if (!disk_->DoRead(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), a)) {
            PostStatusBoth(error);
            ReportChsError(0, type, 2, 0, p.track, p.head, p.sector);
            return;
        }
        if (!disk_->DoWrite(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), a)) {
            PostStatusBoth(error);
            ReportPlainError(0, type, 2, 12);
            return;
        }
        // Data left from the previous region must not stand in for bytes that the second read did
        // not deliver.
        ClearBuffer(second.data(), kDiskSectorBytes / 2);
        if (!disk_->DoRead(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), b)) {
            PostStatusBoth(error);
            ReportPlainError(0, type, 2, 0);
            return;
        }
        if (!CompareBuffers(first.data(), second.data(), kDiskSectorBytes / 2)) {
            PostStatusBoth(error);
            ReportPlainError(0, type, 0, 10);
            return;
        }
        char line[96];
        std::snprintf(line, sizeof line, where.c_str(), p.track, p.head, p.sector);
        PostStatusLine(line, kDLAllLevels, false);
        // A stop is looked at once the sector is written back and compared, so it does not cut a
        // region short.
        if (CheckTerminate()) {
            PostTestAborted();
            return;
        }
        ReportProgress(i, 0, n);
        p = NextRegion(i + 1, n, static_cast<uint32_t>(GetEndTrack()), static_cast<uint32_t>(GetEndHead()),
                       static_cast<uint32_t>(GetEndSector()));
    }
    ReportPassed();
}

bool HDRegionTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) TestRegions(static_cast<uint32_t>(sectors_ ? sectors_->GetValue() : 200));
    FreeMessageArea();
    return base != 0;
}
