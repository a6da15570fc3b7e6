/*
 * Runs four disk tests: a timed walk over random tracks, a read and write-back of evenly spread
 * sectors, a read sweep in alternating order, and a file written and read back through the file
 * system. Each test first builds a parameter record with spin buttons, and its Execute later takes
 * its settings from them, in some places with a built-in default when a button is missing. Sector
 * access goes through the disk device, except that MegaIDE drives are read by LBA through a
 * separate call or, in the region test, not accessed. Execute ends by freeing the message area, on
 * early exits too, and a user stop is reported as an abort instead of a pass or a failure.
 */
#include "disk_perf_tests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "block_random.h"
#include "disk_ids.h"
#include "disk_interface_tests.h"
#include "disk_text.h"
#include "drive_commands.h"
#include "platform/clock.h"
#include "platform/disk_port.h"
#include "platform/paths.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    kStrTrackHeadSector = 2010,
    kStrCheckingPerformance = 2033,
    kStrReadingTrack = 2039,
    kStrRwrcError = 2400,
    kStrReadError = 2403,
    kStrPerformanceFailed = 2509,
    kStrFwrcFailed = 8052,
    kStrRetriesTitle = 8062,
    kStrAccessTimeTitle = 8066,
    kStrTestSectorsTitle = 8067,
    kStrTestTimeTitle = 8068,
    kStrDriveNumTitle = 8069,
    // Base for the range titles, which are reached by adding 6, 7 or 9 to it.
    kStrRangeTitle = 2200,  // 2206 StartTrack, 2207 EndTrack, 2209 PercentCov
    kStrNotOnDrive = 8096,
    kKeyMaxRetries = 8088,
    kKeyEstTickCnt = 8092,
    kKeySectors = 8093,
    kKeySftErrTime = 8094,
    kKeyDriveNum = 8095,
    kKeyStartTrack = 7206,
    kKeyEndTrack = 7207,
    kKeyPercentCov = 7209,
};

constexpr uint32_t kFactoryLevels = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
constexpr uint32_t kTechnicianLevels = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr uint32_t kMultitask = 16;
constexpr int32_t kDetail = 64;
constexpr uint32_t kSector = 512;
// Every MegaIDE read transfers this many sectors, so a buffer passed to xide_read must hold at
// least 16 x 512 = 8,192 bytes.
constexpr uint32_t kMegaIdeSectors = 16;
constexpr uint16_t kFileGroup = 38;

// Reads through the MegaIDE path: 0 done.
int32_t xide_read(DiskDevice* d, uint32_t lba, uint8_t* buffer) {
    // A device that is not a DiskDeviceNT has no handle to give and passes the invalid one. The
    // mask keeps the low three bits of the drive number, so 0x80 becomes 0 and 0x81 becomes 1.
    auto* nt = dynamic_cast<DiskDeviceNT*>(d);
    return XideReadSectors(nt ? nt->GetDriveHandle() : plat::kInvalidHandle, d->GetDriveNumber() & 7,
                           kMegaIdeSectors, lba, buffer);
}

}  // namespace

// --- performance --------------------------------------------------------------------

void PerformanceTest::RunWalk() {
    // Execute creates the iterator before calling this; without one the walk returns and reports
    // no verdict.
    if (!tracks_) return;
    PostStatusLineId(kStrCheckingPerformance, kDLAllLevels, true);
    ReportProgress(50, 0, 100);
    const uint32_t start = plat::tick_count();
    // Sized for the 16-sector MegaIDE read; the ordinary path fills only the first 512 bytes.
    std::vector<uint8_t> buffer(kSector * kMegaIdeSectors);
    bool last = false, stopped = false;
    uint32_t visited = 0;
    uint32_t track = tracks_->First();
    // The body runs before HasMore is asked, so visited is at least 1 when the average divides by
    // it.
    do {
        ++visited;
        // MegaIDE takes an LBA, so the track number is spread by 1,000: track 20 reads 16 sectors
        // from LBA 20,000. Other drives read one sector at head 1, sector 1 of the track.
        if (disk_->IsMegaIde()) last = xide_read(disk_, track * 1000u, buffer.data()) == 0;
        else last = disk_->DoRead(1, static_cast<int32_t>(track), 1, 1, buffer.data());
        if (CheckTerminate()) {
            PostTestAborted();
            stopped = true;
            break;
        }
        // Next comes before HasMore, and the new track is read only when HasMore agrees.
        track = tracks_->Next();
    } while (tracks_->HasMore());
    if (stopped) return;
    // Unsigned subtraction stays right when the tick counter wraps once: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const uint32_t elapsed = plat::tick_count() - start;
    ReportProgress(75, 0, 100);
    ReportProgress(100, 0, 100);
    char line[96];
    std::snprintf(line, sizeof line, "Average access time: %u ms over %u reads", elapsed / visited, visited);
    PostStatusTty(line, kDetail);
    // The division drops the fraction, so 1,019 ms over 20 reads averages 50 and still meets a
    // limit of 50.
    if (last && elapsed / visited <= limitMs_) {
        ReportPassed();
        return;
    }
    PostStatusBoth(*this, disktext::Text(GetLibrary(), kStrPerformanceFailed));
    ReportPlainError(0, disk_->GetDeviceType(), 0, 4);
}

// The iterator is not deleted here; the base class destructor does that.
RandomDiskPerformanceTest::~RandomDiskPerformanceTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool RandomDiskPerformanceTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    // This order fixes the meaning of each index in spins_, which Execute and Control rely on:
    // access time, start track, end track, coverage.
    const uint32_t keys[4] = {kKeyEstTickCnt, kKeyStartTrack, kKeyEndTrack, kKeyPercentCov};
    for (int i = 0; i < 4; ++i) spins_[i] = new ZVXSpinButton(lib, keys[i]);
    bool ok = block_->Begin(GetTestId());
    // The call stands left of "&& ok" so that it still runs after an earlier failure. Swapping the
    // operands would skip the remaining controls, and further down End and the registration as
    // well.
    ok = spins_[0]->Add(kStrAccessTimeTitle, 0, 1, 70, 50, 50, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrRangeTitle + 6, 0, GetStartTrack(), GetEndTrack(), GetStartTrack(), GetStartTrack(), 10,
                        kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrRangeTitle + 7, 0, GetStartTrack(), GetEndTrack(), GetEndTrack(), GetEndTrack(), 10,
                        kDLAllLevels) && ok;
    ok = spins_[3]->Add(kStrRangeTitle + 9, 0, 1, 100, 5, 20, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kFactoryLevels, 1, 1, 0, 0, 0) && ok && base;
}

bool RandomDiskPerformanceTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    // When StartTest returns 0 the walk is skipped, but the message area is still freed below.
    if (base) {
        const int32_t et = GetEndTrack();
        int32_t end = spins_[2] ? spins_[2]->GetValue() : et;
        int32_t start = spins_[1] ? spins_[1]->GetValue() : GetStartTrack();
        if (end == -1) end = et;
        if (start == -1) start = et;
        const float coverage = static_cast<float>(spins_[3] ? spins_[3]->GetValue() : 5);
        // Drops any iterator left over before the pointer is overwritten.
        delete tracks_;
        tracks_ = new blockiter::RandomIterator(end, static_cast<uint32_t>(et), coverage, start);
        limitMs_ = static_cast<uint32_t>(spins_[0] ? spins_[0]->GetValue() : 50);
        RunWalk();
        delete tracks_;
        // Cleared because the base destructor deletes tracks_ too; a stale pointer would be freed
        // twice.
        tracks_ = nullptr;
    }
    FreeMessageArea();
    return base != 0;
}

// --- region -------------------------------------------------------------------------

HDRegionTest::~HDRegionTest() {
    delete sectors_;
    delete block_;
}

bool HDRegionTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    sectors_ = new ZVXSpinButton(GetLibrary(), kKeySectors);
    bool ok = block_->Begin(GetTestId());
    ok = sectors_->Add(kStrTestSectorsTitle, 0, 1, 20000, 200, 200, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kTechnicianLevels, 0, 1, 0, kMultitask, 1) && ok && base;
}

// Places region k by its linear sector number and turns that back into track, head and sector.
// With end track 100, end head 15, end sector 63 and n = 200, a track holds 16 x 63 = 1,008
// sectors and the step is 504; region 3 starts at sector 1,512, which is track 1, head 8, sector
// 1.
HDRegionTest::Position HDRegionTest::NextRegion(uint32_t k, uint32_t n, uint32_t endTrack, uint32_t endHead,
                                                uint32_t endSector) {
    // Heads count from 0, so the end head is one less than their number; sectors count from 1, so
    // the end sector is the number itself.
    const uint32_t heads = endHead + 1;
    const uint32_t perTrack = heads * endSector;
    // Keeps the divisions below from dividing by zero and answers with the first sector of the
    // drive.
    if (n == 0 || perTrack == 0) return {0, 0, 1};
    // Rounded down, so for k below n the track stays below endTrack. When n exceeds the sector
    // total the step is 0 and every region is the first sector.
    const uint32_t step = endTrack * perTrack / n;
    const uint32_t a = k * step;
    const uint32_t inTrack = a % perTrack;
    return {static_cast<int32_t>(a / perTrack), static_cast<int32_t>(inTrack / endSector),
            static_cast<int32_t>(inTrack % endSector + 1)};
}

// Reads a sector, writes the same data back, reads it again and compares, stopping at the first
// failure. The write puts back what was just read, so a successful round leaves the sector's
// contents as they were.
void HDRegionTest::TestRegions(uint32_t n) {
    // MegaIDE drives get their pass here without any sector being read or written.
    if (disk_->IsMegaIde()) {
        ReportPassed();
        return;
    }
    const uint8_t type = disk_->GetDeviceType();
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    // Held as 256 words because the clear and compare helpers are given word counts, while the
    // disk calls take the same memory as bytes.
    std::vector<uint16_t> first(kSector / 2), second(kSector / 2);
    // The first round uses the device's start position; NextRegion supplies the later ones, from k
    // = 1.
    Position p{GetStartTrack(), GetStartHead(), GetStartSector()};
    for (uint32_t i = 0; i < n; ++i) {
        auto* a = reinterpret_cast<uint8_t*>(first.data());
        auto* b = reinterpret_cast<uint8_t*>(second.data());
        // Built before the transfers because all four failure exits of the round post the same
        // text.
        const std::string error = disktext::Format(GetLibrary(), kStrRwrcError, p.track, p.head, p.sector);
        ClearBuffer(first.data(), kSector / 2);
        if (!disk_->DoRead(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), a)) {
            PostStatusBoth(*this, error);
            ReportChsError(0, type, 2, 0, p.track, p.head, p.sector);
            return;
        }
        // Must stay behind the check of the first read: after a failed read the buffer does not
        // hold the sector's data, and writing it would destroy what is on the disk.
        if (!disk_->DoWrite(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), a)) {
            PostStatusBoth(*this, error);
            ReportPlainError(0, type, 2, 12);
            return;
        }
        // Wiped so that data from the previous round cannot pass for a fresh read.
        ClearBuffer(second.data(), kSector / 2);
        if (!disk_->DoRead(1, p.track, static_cast<uint32_t>(p.head), static_cast<uint32_t>(p.sector), b)) {
            PostStatusBoth(*this, error);
            ReportPlainError(0, type, 2, 0);
            return;
        }
        if (!CompareBuffers(first.data(), second.data(), kSector / 2)) {
            PostStatusBoth(*this, error);
            ReportPlainError(0, type, 0, 10);
            return;
        }
        char line[96];
        // The library text serves as the format string and must contain exactly three integer
        // conversions, for track, head and sector.
        std::snprintf(line, sizeof line, where.c_str(), p.track, p.head, p.sector);
        PostStatusLine(line, kDLAllLevels, false);
        // Asked only after the write-back has been verified, so a user stop never falls between
        // the read and the write of a sector.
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

// --- soft errors --------------------------------------------------------------------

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
    ok = spins_[0]->Add(kStrTestTimeTitle, 0, 1, 100000, 10000, 10000, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrRangeTitle + 9, 0, 1, 100, 12, 12, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kTechnicianLevels, 0, 1, 0, kMultitask, 0) && ok && base;
}

// Sweeps the chosen share of tracks, with all heads and sectors, and stops at the first read error
// or user stop. It returns true whatever the verdict.
bool SoftErrorDetectionTest::Execute(plat::Window window, int32_t recordNumber) {
    // The sweep runs on the range it has when the geometry cannot be read.
    StartTest(window, recordNumber);
    const float coverage = static_cast<float>(spins_[1] ? spins_[1]->GetValue() : 12);
    blockiter::AlternatingIterator tracks(static_cast<uint32_t>(GetEndTrack()), coverage, 1, GetStartTrack());
    blockiter::AlternatingIterator heads(static_cast<uint32_t>(GetEndHead()), 100.0f, 1, GetStartHead());
    blockiter::AlternatingIterator sectors(static_cast<uint32_t>(GetEndSector()), 100.0f, 1, GetStartSector());
    const uint32_t start = plat::tick_count();
    const uint32_t count = GetReadSectorCount();
    // Takes the larger of the two transfer sizes: a count of 18 needs 9,216 bytes, while a count
    // of 1 still gets the 8,192 of a MegaIDE read.
    std::vector<uint8_t> buffer(kSector * (count > kMegaIdeSectors ? count : kMegaIdeSectors));
    const std::string reading = disktext::Text(GetLibrary(), kStrReadingTrack);
    bool failed = false, stopped = false;
    // The place of the failed read is kept out here because the callback's arguments are gone when
    // the message is built after the walk.
    uint32_t ft = 0, fh = 0, fs = 0;
    auto reading_line = [&](uint32_t t) {
        char line[64];
        std::snprintf(line, sizeof line, "%s%u", reading.c_str(), t);
        PostStatusLine(line, kDLAllLevels, false);
    };
    uint32_t t = tracks.First();
    // Announces the first track; the last callback announces the following ones.
    reading_line(t);
    DiskWalk::Walk(
        tracks, heads, &sectors, t,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            // The LBA assumes 15 heads and 255 sectors per track, with sectors counted from 1:
            // track 2, head 3, sector 4 gives (2 x 15 + 3) x 255 + 3 = 8,418.
            const bool ok = disk_->IsMegaIde() ? xide_read(disk_, (t * 15 + h) * 255 + s - 1, buffer.data()) == 0
                                               : disk_->DoRead(count, static_cast<int32_t>(t), h, s, buffer.data());
            if (!ok) {
                failed = true;
                ft = t, fh = h, fs = s;
            }
            return ok;
        },
        [&](uint32_t) {
            // The result is kept in stopped as well as returned, so the code after the walk can
            // tell a user stop from a read error.
            stopped = CheckTerminate();
            if (!stopped) TrackProgress(tracks);
            return !stopped;
        },
        [&](uint32_t, uint32_t& t) {
            // The next track's line, when there is one.
            if (tracks.HasMore()) reading_line(t);
            return true;
        });
    if (stopped) {
        PostTestAborted();
    } else if (failed) {
        PostStatusLine(disktext::Format(GetLibrary(), kStrReadError, static_cast<int32_t>(ft), static_cast<int32_t>(fh),
                                static_cast<int32_t>(fs)).c_str(),
                       kDLAllLevels, true);
        ReportPlainError(0, disk_->GetDeviceType(), 2, 0);
    } else {
        char line[64];
        // The time control only feeds this estimate; it sets no limit on the sweep.
        std::snprintf(line, sizeof line, "Estimated Test Time: %d ms", spins_[0] ? spins_[0]->GetValue() : 10000);
        PostStatusTty(line, kDetail);
        std::snprintf(line, sizeof line, "Total Test Time: %u ms", plat::tick_count() - start);
        PostStatusTty(line, kDetail);
        ReportPassed();
    }
    FreeMessageArea();
    return true;
}

// --- file write-read-compare ----------------------------------------------------------

namespace {

// Words with most bits set; written and compared alike.
constexpr uint32_t kPattern[32] = {
    0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFB, 0xFFFFFFF7, 0xFFFFFFEF, 0xFFFFFFDF, 0xFFFFFFBF, 0xFFFFFF7F,
    0xFFFFFEFF, 0xFFFFFDFF, 0xFFFFFBFF, 0xFFFFF7FF, 0xFFFFEFFF, 0xFFFFDFFF, 0xFFFFBFFF, 0xFFFF7FFF,
    0xFFFEFFFF, 0xFFFDFFFF, 0xFFFBFFFF, 0xFFF7FFFF, 0xFFEFFFFF, 0xFFDFFFFF, 0xFFBFFFFF, 0xFF7FFFFF,
    0xFEFFFFFF, 0xFDFFFFFF, 0xFBFFFFFF, 0xF7FFFFFF, 0xEFFFFFFF, 0xDFFFFFFF, 0xBFFFFFFF, 0x7FFFFFFF,
};
constexpr uint32_t kBlockWords = 100, kBlocks = 750;
// Ties the buffers to the size in the header: 100 x 750 x 4 = 300,000. The write and the read pass
// kFileBytes for vectors of this many words, so a mismatch would run past their end.
static_assert(kBlockWords * kBlocks * 4 == FWRCTest::kFileBytes);

// The device name of the drive's medium for the mount-table check.
std::string drive_device_name(const DiskDevice* d) {
    // Drive numbers 0 and 1 are the diskettes; for an NT device the name comes from its physical
    // drive number, not from the BIOS-style one.
    if (d->GetDriveNumber() == 0) return "A:";
    if (d->GetDriveNumber() == 1) return "B:";
    if (const auto* nt = dynamic_cast<const DiskDeviceNT*>(d)) return "PhysicalDrive" + std::to_string(nt->PhysicalDriveNumber());
    return "";
}

}  // namespace

FWRCTest::FWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device)
    : DiskBaseTest(nameId, keywordId, testId, device) {
    SetErrorGroup(kFileGroup);
}

FWRCTest::~FWRCTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool FWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    spins_[0] = new ZVXSpinButton(GetLibrary(), kKeyMaxRetries);
    spins_[1] = new ZVXSpinButton(GetLibrary(), kKeyDriveNum);
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrDriveNumTitle, 0, 0, 10, 0, 0, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kTechnicianLevels, 0, 1, 1, kMultitask, 1) && ok && base;
}

// The two diskettes have fixed letters. For other drives driveNum counts from C, so 0 gives C and
// 3 gives F.
std::string FWRCTest::FileName(uint8_t driveNumber, int32_t driveNum) {
    if (driveNumber == 0) return "a:\\test.log";
    if (driveNumber == 1) return "b:\\test.log";
    return std::string(1, static_cast<char>('C' + (driveNum & 0x3F))) + ":\\test.log";
}

// Writes a patterned file, reopens it, reads it back and compares word by word. The return value
// is that of the base Execute on every path, so the verdict shows only in the reports.
bool FWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    const uint8_t type = disk_->GetDeviceType();
    const std::string name = FileName(disk_->GetDriveNumber(), spins_[1] ? spins_[1]->GetValue() : 0);
    const std::string path = plat::map_path(name);
    // Only a file system on the tested drive is written; anything else
    // would test another drive, or write where nobody asked.
    if (!plat::drive_holds_path(drive_device_name(disk_), path)) {
        const std::string why = disktext::Text(GetLibrary(), kStrNotOnDrive) + " (" + name + ")";
        // A file system on some other drive ends as an abort, not a failure, and nothing has been
        // written by then.
        PostStatusBoth(*this, why);
        PostTestAborted();
        FreeMessageArea();
        return base;
    }
    std::vector<uint32_t> written(kBlockWords * kBlocks), back(kBlockWords * kBlocks);
    bool failed = false;
    // Without O_TRUNC, an existing longer file keeps its tail; only its first 300,000 bytes are
    // replaced. The data is also flushed with fsync, and a failure there counts like a failed
    // write.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        for (uint32_t b = 0; b < kBlocks; ++b)
            for (uint32_t i = 0; i < kBlockWords; ++i) {
                blockiter::SeedRandomFromClock();
                const uint32_t r = static_cast<uint32_t>(blockiter::Random15());
                // Each pattern word has one bit clear, and the XOR flips one randomly chosen bit.
                // For i = 0, r = 4 gives 0xFFFFFFEE with two bits clear, while r = 0 sets the
                // clear bit and gives 0xFFFFFFFF. The comparison needs this buffer, as the random
                // part is not repeatable.
                written[b * kBlockWords + i] = (1u << (r & 31)) ^ kPattern[i % 32];
            }
        // A full file system takes less than the whole file.
        failed = ::write(fd, written.data(), kFileBytes) != static_cast<ssize_t>(kFileBytes) || ::fsync(fd) != 0;
        ::close(fd);
    } else {
        failed = true;
    }
    // Asked once and stored, so that skipping the read-back and the final verdict rest on the same
    // answer.
    const bool stopped = CheckTerminate() != 0;
    if (!failed && !stopped) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        plat::clock().sleep(5);
        // Starts at -1 so that a failed open takes the same path as a short read.
        ssize_t got = -1;
        if (in >= 0) {
            got = ::pread(in, back.data(), kFileBytes, 0);
            ::close(in);
        }
        if (got != static_cast<ssize_t>(kFileBytes)) {
            failed = true;
        } else {
            for (uint32_t w = 0; w < kBlockWords * kBlocks; ++w) {
                if (written[w] == back[w]) continue;
                PostStatusBoth(*this, disktext::Text(GetLibrary(), kStrFwrcFailed));
                // The track and head arguments carry the written and the read word here, not a
                // disk position.
                ReportChsError(0, type, kFileGroup, 2, static_cast<int32_t>(written[w]), static_cast<int32_t>(back[w]),
                               0);
                FreeMessageArea();
                // Leaves at the first differing word; going on would reach the verdict below with
                // failed still false and report a pass.
                return base;
            }
        }
    }
    // A user stop outranks a failed write, which is then reported only as an abort.
    if (stopped) PostTestAborted();
    else if (failed) ReportPlainError(0, type, kFileGroup, 0);
    else ReportPassed();
    FreeMessageArea();
    return base;
}
