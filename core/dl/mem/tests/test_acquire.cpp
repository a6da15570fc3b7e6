// Test memory acquisition with a scripted address space and driver, and once
// on this machine's real memory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mem_fixture.h"
#include "mem_guard.h"
#include "platform/services.h"

namespace {

using namespace memtest;

class Acquire : public MemoryFixture {
protected:
    // One walk from address 0 over the regions, with the given bitmaps.
    TestBlock walk(TestProbe& t, uint64_t ceiling, const PageBitmap& coverage = {}, const PageBitmap& claims = {}) {
        uint64_t query = 0, next = 0;
        TestBlock block;
        plat::CriticalSection claimLock;
        t.GetTestAddress(driver_, &query, &next, &block, ceiling, coverage, claims, &claimLock);
        return block;
    }
};

TEST_F(Acquire, BlocksOf80MBOrMoreAreRefusedAtOnce) {
    auto t = probe();
    TestBlock big{0, 0, 0x5000000};
    EXPECT_FALSE(t->LockBlock(driver_, &big));
    EXPECT_TRUE(space_->allocations.empty());
    driverObject_->physical = {0x1000000};
    TestBlock just{0, 0, 0x4FFF000};
    ASSERT_TRUE(t->LockBlock(driver_, &just));
    EXPECT_EQ(space_->allocations, std::vector<uint64_t>{0x4FFF000});
    EXPECT_EQ(space_->locks, std::vector<uint64_t>{0x4FFF000});
    EXPECT_TRUE(just.physicalKnown);
    EXPECT_EQ(just.physical, 0x1000000u);
    EXPECT_TRUE(t->UnlockBlock(driver_, just));
    EXPECT_EQ(space_->live(), 0u);
}

TEST_F(Acquire, AFailedLockOrTranslationHoldsNothing) {
    auto t = probe();
    space_->failLock = true;
    TestBlock b{0, 0, 64 * kKB};
    EXPECT_FALSE(t->LockBlock(driver_, &b));
    EXPECT_EQ(space_->live(), 0u);
    space_->failLock = false;
    EXPECT_FALSE(t->LockBlock(plat::kInvalidHandle, &b));  // no driver: no translation
    EXPECT_EQ(space_->live(), 0u);
}

// The range line of a block shows what is tested in the order tested: a
// block of runs shows each run, never a range from the first run's start
// to the last run's end; runs past the line's room are counted.
TEST(TestedRange, EachRunInTheOrderTested) {
    const char* first = "Testing %dKB from %dKB to %dKB";
    char line[162];
    TestBlock one;
    one.physicalKnown = true;
    one.physical = 13568000ull << 10;
    one.size = 65536ull << 10;
    FormatTestedRange(line, sizeof line, first, ", %dKB to %dKB", " and %d runs more", one);
    EXPECT_STREQ(line, "Testing 65536KB from 13568000KB to 13633536KB");

    TestBlock two = one;
    two.runs = {{0, 13568000ull << 10, 32768ull << 10}, {32768ull << 10, 10108928ull << 10, 32768ull << 10}};
    FormatTestedRange(line, sizeof line, first, ", %dKB to %dKB", " and %d runs more", two);
    EXPECT_STREQ(line, "Testing 65536KB from 13568000KB to 13600768KB, 10108928KB to 10141696KB");

    TestBlock many = one;
    for (uint64_t k = 0; k < 16; ++k) many.runs.push_back({k * (4096ull << 10), (20000000ull - k * 8192) << 10, 4096ull << 10});
    FormatTestedRange(line, sizeof line, first, ", %dKB to %dKB", " and %d runs more", many);
    const std::string text = line;
    EXPECT_EQ(text.rfind("Testing 65536KB from 20000000KB to 20004096KB, 19991808KB to 19995904KB", 0), 0u) << text;
    EXPECT_NE(text.find(" runs more"), std::string::npos) << text;
    EXPECT_LT(text.size(), sizeof line);

    TestBlock unknown;  // no physical addresses: the linear range
    unknown.linear = 0x7f0000000000ull;
    unknown.size = 4096;
    FormatTestedRange(line, sizeof line, first, ", %dKB to %dKB", " and %d runs more", unknown);
    EXPECT_EQ(std::string(line).rfind("Testing 4KB from ", 0), 0u);
}

TEST_F(Acquire, PhysicalRangeChecks) {
    const uint64_t ceiling = 64 * kMB;
    const struct {
        const char* what;
        uint64_t physical;
        uint64_t size;
        bool taken;
    } cases[] = {
        {"at 4 MB exactly", 0x400000, 64 * kKB, false},
        {"one page above 4 MB", 0x401000, 64 * kKB, true},
        {"ending at the ceiling", ceiling - 64 * kKB, 64 * kKB, true},
        {"ending 4 KB above it", ceiling - 60 * kKB, 64 * kKB, false},
    };
    for (const auto& c : cases) {
        space_->lay_out({c.size});
        driverObject_->physical = {c.physical};
        driverObject_->translations = 0;
        auto t = probe();
        const TestBlock b = walk(*t, ceiling);
        EXPECT_EQ(b.size != 0, c.taken) << c.what;
        if (b.size) {
            EXPECT_EQ(b.physical, c.physical) << c.what;
            t->UnlockBlock(driver_, b);
        }
        EXPECT_EQ(space_->live(), 0u) << c.what;
    }
}

TEST_F(Acquire, BlocksAtHighLinearAddressesAreRefused) {
    space_->lay_out({64 * kKB});
    space_->forcedAddress = 0xC0000000;
    driverObject_->physical = {16 * kMB};
    auto t = probe();
    EXPECT_EQ(walk(*t, 512 * kMB).size, 0u);
    EXPECT_EQ(space_->live(), 0u);
}

TEST_F(Acquire, FullyCoveredMemoryIsUnlockedAgainAndNothingTaken) {
    space_->lay_out({64 * kKB, 64 * kKB});
    driverObject_->physical = {16 * kMB};
    std::vector<uint8_t> bytes(1024, 0xFF);
    PageBitmap coverage{bytes.data(), bytes.size()};
    auto t = probe();
    EXPECT_EQ(walk(*t, 512 * kMB, coverage).size, 0u);
    EXPECT_EQ(space_->allocations.size(), 2u);
    EXPECT_EQ(space_->live(), 0u);
}

TEST_F(Acquire, TakenBlocksAreMarkedAndClaimedAndGivenBack) {
    space_->lay_out({64 * kKB, 64 * kKB});
    driverObject_->physical = {16 * kMB, 16 * kMB, 32 * kMB};
    std::vector<uint8_t> cover(1024, 0), claim(1024, 0);
    PageBitmap coverage{cover.data(), cover.size()}, claims{claim.data(), claim.size()};
    auto t = probe();
    const TestBlock first = walk(*t, 512 * kMB, coverage, claims);
    ASSERT_EQ(first.size, 64 * kKB);
    EXPECT_TRUE(IsRangeMarked(first.physical, first.size, coverage));
    EXPECT_TRUE(IsRangeClaimed(first.physical, first.size, claims));
    // A second walk meets the claimed range first and goes on to the next region.
    const TestBlock second = walk(*t, 512 * kMB, coverage, claims);
    ASSERT_EQ(second.size, 64 * kKB);
    EXPECT_EQ(second.physical, 32 * kMB);
    plat::CriticalSection claimLock;
    EXPECT_TRUE(t->ReleaseBlockAndMarks(driver_, first, claims, &claimLock));
    EXPECT_TRUE(t->ReleaseBlockAndMarks(driver_, second, claims, &claimLock));
    EXPECT_FALSE(IsRangeMarked(16 * kMB, 64 * kKB, claims));
    EXPECT_EQ(space_->live(), 0u);
}

TEST_F(Acquire, AStopDecidedOnARefusedRegionTakesNothing) {
    // One region, as large as the total memory: refused; the walk ends at
    // the top of the space after it.
    space_->regions = {MemoryRegion{0, kAddressSpaceTop, kRegionFree, 0, 0, 0}};
    auto t = probe();
    EXPECT_EQ(walk(*t, 512 * kMB).size, 0u);
    EXPECT_TRUE(space_->allocations.empty());
}

// A clock on which every sleep of the walk lasts ten seconds.
class SlowClock : public plat::ManualClock {
public:
    void sleep(uint32_t ms) override {
        ManualClock::sleep(ms);
        advance(10000);
    }
};

TEST_F(Acquire, TheWalkGivesUpAfterNinetySeconds) {
    status_.total_physical = 64 * kMB;
    space_->lay_out(std::vector<uint64_t>(20, 100 * kMB));  // each larger than the memory: refused
    auto t = probe();
    t->MemLockDebug = 1;
    fwtest::FrontEndDouble front;
    t->ReportTestStart(front.window(), 1, 2005, false, 0);
    plat::set_clock(std::make_shared<SlowClock>());
    uint64_t query = 0, next = 0;
    TestBlock block;
    t->GetTestAddress(driver_, &query, &next, &block, 512 * kMB, {}, {}, nullptr);
    EXPECT_EQ(block.size, 0u);
    // Nine refused regions of ten seconds each (the low one and eight more), then the walk stops.
    EXPECT_EQ(query, 0x10000000u + 7 * 100 * kMB);
    const auto lines = texts(front, 9051);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("GetTestAddress2 ElapsedTime = 90009"), std::string::npos) << lines.back();
    t->FreeMessageArea();
}

TEST_F(Acquire, SurveyWithoutBitmapCountsDistinctRanges) {
    space_->lay_out({1 * kMB, 2 * kMB, 512 * kKB});
    driverObject_->physical = {16 * kMB, 16 * kMB, 16 * kMB + 512 * kKB};
    auto t = probe();
    uint64_t lockable = 0;
    t->GetAvailPhysMem(driver_, 512 * kMB, &lockable, {});
    EXPECT_EQ(lockable, 2 * kMB);
    EXPECT_EQ(t->RegionCount, 0u);  // emptied at the end
    EXPECT_EQ(t->FirstAvailScan, 0);
    EXPECT_EQ(space_->live(), 0u);

    // The table as it stood before it was emptied.
    driverObject_->translations = 0;
    uint64_t total = 0;
    t->RegionCount = 0;
    t->SurveyWalk(driver_, 512 * kMB, &total, {});
    EXPECT_EQ(total, 2 * kMB);
    ASSERT_EQ(t->RegionCount, 1u);
    EXPECT_EQ(t->RegionStart[0], 16 * kMB);
    EXPECT_EQ(t->RegionSize[0], 2 * kMB);
}

TEST_F(Acquire, SurveyWithBitmapCountsMarkedPagesAndClearsThem) {
    space_->lay_out({1 * kMB, 2 * kMB});
    driverObject_->physical = {16 * kMB, 16 * kMB};
    std::vector<uint8_t> cover(1024, 0);
    PageBitmap coverage{cover.data(), cover.size()};
    auto t = probe();
    uint64_t lockable = 0;
    t->GetAvailPhysMem(driver_, 512 * kMB, &lockable, coverage);
    EXPECT_EQ(lockable, 2 * kMB);
    EXPECT_EQ(cover, std::vector<uint8_t>(1024, 0));
}

TEST_F(Acquire, HelperAttemptsByMachine) {
    struct Launcher : HelperLauncher {
        std::vector<int> startsPerWait;
        int starts = 0;
        int64_t Start() override { return ++starts; }
        void WaitAny(const std::vector<int64_t>& started) override {
            startsPerWait.push_back(static_cast<int>(started.size()));
        }
    };
    const struct {
        uint16_t raw;
        uint8_t signature;
        int limit;
        int starts;
    } cases[] = {{1360, 0, 5, 5}, {1000, 0, 2, 0}, {1000, 1, 5, 5}};
    space_->lay_out({0x5000000});  // nothing can be taken
    for (const auto& c : cases) {
        auto launcher = std::make_shared<Launcher>();
        InstallHelperLauncher(launcher);
        auto t = probe();
        t->RawSystemId = c.raw;
        t->BiosSignatureKind = c.signature;
        EXPECT_EQ(t->HelperAttemptLimit(), c.limit) << c.raw;
        uint64_t query = 0, next = 0;
        TestBlock block;
        plat::CriticalSection memoryLock;
        t->AcquireMemoryWithHelper(driver_, &query, &next, &block, 512 * kMB, {}, &memoryLock, {}, nullptr);
        EXPECT_EQ(block.size, 0u);
        EXPECT_EQ(launcher->starts, c.starts) << c.raw;
        if (c.limit == 5) {
            EXPECT_EQ(launcher->startsPerWait, (std::vector<int>{1, 1, 3})) << c.raw;
        }
    }
    InstallHelperLauncher(nullptr);
}

TEST_F(Acquire, WorkingSetAndBlockAddresses) {
    auto t = probe();
    uint64_t minimum = 0, maximum = 0;
    ASSERT_TRUE(t->RaiseWorkingSet(&minimum, &maximum));
    EXPECT_EQ(minimum, 0x100000u);
    ASSERT_EQ(space_->wsSets.size(), 1u);
    EXPECT_EQ(space_->wsSets[0], (std::pair<uint64_t, uint64_t>{268435456, 402653184}));
    const TestBlock b{0x20000000, 0x7654000, 64 * kKB, true};
    EXPECT_EQ(MemoryDiagnosticTest::BlockAddressToPhysical(0x20000010, b), 0x7654010u);
    uint32_t counts[5] = {7, 7, 7, 7, 7};
    EXPECT_TRUE(t->GetDriverMemoryStats(driver_, &counts[0], &counts[1], &counts[2], &counts[3], &counts[4]));
    EXPECT_EQ(counts[0], 7u);  // NT: nothing asked
}

TEST(FaultGuard, FaultsBecomeTheirExceptionCodes) {
    EXPECT_EQ(RunGuarded([] {}), 0u);
    EXPECT_EQ(RunGuarded([] {
                  uint32_t v;
                  const uintptr_t bad = 8;
                  asm volatile("movl (%1), %0" : "=r"(v) : "r"(bad) : "memory");
              }),
              kExceptionAccessViolation);
    EXPECT_EQ(RunGuarded([] {
                  uint32_t eax = 1, edx = 0, zero = 0;
                  asm volatile("divl %2" : "+a"(eax), "+d"(edx) : "r"(zero));
              }),
              kExceptionIntegerDivideByZero);
    EXPECT_EQ(static_cast<int32_t>(kExceptionAccessViolation), -1073741819);
}

// This machine's memory: a few MB mapped, locked and translated by the memory
// driver; as root the pages' frames are known.
TEST_F(Acquire, RealMemoryIsLockedAndTranslated) {
    InstallMemorySpace(nullptr);
    plat::set_memory_status_source(nullptr);
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "4"));
    plat::ServiceConfig cfg;
    cfg.name = "vn_mem";
    cfg.image_path = "system32\\drivers\\vn_mem.sys";
    plat::service_create(cfg);
    ASSERT_EQ(plat::service_start("vn_mem"), plat::kErrSuccess);
    const plat::Handle real = plat::device_open("\\\\.\\Vn_mem0", 0xC0000000, 1, 3, 0);
    ASSERT_NE(real, plat::kInvalidHandle);
    EXPECT_EQ(ReadDriverVersion(real, true), kMemDrvVersion);

    plat::MemoryStatus status;
    ASSERT_TRUE(plat::memory_status(&status));
    auto t = probe();
    uint64_t query = 0, next = 0;
    TestBlock block;
    t->GetTestAddress(real, &query, &next, &block, plat::top_of_ram() ? plat::top_of_ram() : status.total_physical,
                      {}, {}, nullptr);
    ASSERT_GT(block.size, 0u);
    EXPECT_LE(block.size, 4 * kMB);
    EXPECT_LT(block.linear, 0x80000000u);
    // The block is resident and writable.
    std::memset(reinterpret_cast<void*>(block.linear), 0x5A, block.size);
    std::printf("block: linear %#llx, %s physical %#llx, %llu bytes\n", static_cast<unsigned long long>(block.linear),
                block.physicalKnown ? "known" : "unknown", static_cast<unsigned long long>(block.physical),
                static_cast<unsigned long long>(block.size));
    if (::geteuid() == 0 && block.physicalKnown) {
        EXPECT_GT(block.physical, 0x400000u);
        EXPECT_EQ(block.physical % 4096, 0u);
    } else {
        EXPECT_FALSE(block.physicalKnown);
        char text[64];
        MemoryDiagnosticTest::FormatPhysical(text, sizeof text, block, block.linear);
        EXPECT_NE(std::string(text).find("unknown"), std::string::npos);
    }
    EXPECT_TRUE(t->UnlockBlock(real, block));
    plat::device_close(real);
    plat::service_stop("vn_mem");
    plat::service_delete("vn_mem");
}

}  // namespace

namespace {

// The 9x family: the driver locks and unlocks the blocks itself and counts pages.
TEST_F(Acquire, On9xTheDriverLocksAndCountsAndTheDebugItemsAreWritten) {
    state().windowsPlatformId = 1;
    const plat::Instance vxd = plat::module_load("vn_mem.vxd");
    ASSERT_NE(vxd, 0u) << plat::module_error();
    const plat::Handle h = plat::device_open("\\\\.\\VN_MEM.VXD", 0, 0, 3, 0x04000000);
    ASSERT_NE(h, plat::kInvalidHandle);
    auto t = probe();
    t->MemLockDebug = 1;
    uint32_t c[5] = {};
    ASSERT_TRUE(t->GetDriverMemoryStats(h, &c[0], &c[1], &c[2], &c[3], &c[4]));
    EXPECT_GT(c[0], 0u);
    EXPECT_GT(c[2], 0u);

    space_->lay_out({1 * kMB});
    uint64_t query = 0, next = 0;
    TestBlock block;
    t->GetTestAddress(h, &query, &next, &block, plat::top_of_ram() ? plat::top_of_ram() : ~0ull, {}, {}, nullptr);
    ASSERT_EQ(block.size, 1 * kMB);
    EXPECT_TRUE(space_->allocations.empty());  // the driver mapped it, not the module
    std::memset(reinterpret_cast<void*>(block.linear), 0xA5, block.size);
    EXPECT_TRUE(t->UnlockBlock(h, block));
    EXPECT_FALSE(t->UnlockBlock(h, block));  // the driver no longer holds it

    char text[80] = {};
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Memory", "MemoryState", text, sizeof text));
    EXPECT_STREQ(text, "1");
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Memory", "Locking", text, sizeof text));
    EXPECT_NE(std::string(text).find("1024KB"), std::string::npos) << text;
    // The item with the physical address only for the administrator, in a
    // file only its owner reads.
    const bool locked = GetSavedCfgVerificationItemEx("Memory", "Locked", text, sizeof text);
    EXPECT_EQ(locked, ::geteuid() == 0);
    if (locked) {
        struct stat st {};
        ASSERT_EQ(::stat(file("ACT_CFG.INI").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    plat::device_close(h);
    plat::module_free(vxd);
}

}  // namespace

namespace {

TEST(WalkBudget, HalfTheAvailableWithinTheLockLimitAndTheSetting) {
    const uint64_t MB = 1 << 20;
    const struct {
        uint64_t available;
        bool unlimited;
        uint64_t limit, locked, setting, budget;
    } cases[] = {
        {1000 * MB, true, 8 * MB, 0, 0, 500 * MB},      // the administrator: no lock limit
        {1000 * MB, false, 8 * MB, 2 * MB, 0, 6 * MB},  // what is left of the limit
        {1000 * MB, false, 0, 0, 0, 0},                 // a lock limit of zero: nothing
        {1000 * MB, false, 8 * MB, 9 * MB, 0, 0},
        {1000 * MB, false, ~0ull, 0, 4, 4 * MB},        // the setting
        {6 * MB, true, ~0ull, 0, 100, 3 * MB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WalkBudget(c.available, c.unlimited, c.limit, c.locked, c.setting), c.budget)
            << c.available << " " << c.limit << " " << c.setting;
}

TEST_F(Acquire, TheHostOffersRegionsWithinItsBudget) {
    InstallMemorySpace(nullptr);
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "6"));
    MemorySpace& host = ActiveMemorySpace();
    MemoryRegion low, offered, rest;
    ASSERT_TRUE(host.Query(0, &low));
    EXPECT_EQ(low.base, 0u);
    EXPECT_GE(low.size, kMaxBlockSize);  // never lockable
    // Cut into large pages, so that the workers of every processor can
    // each take blocks of their own.
    uint64_t at = low.size;
    std::vector<uint64_t> sizes;
    for (; host.Query(at, &offered) && offered.state == kRegionFree; at = offered.base + offered.size)
        sizes.push_back(offered.size);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{2 * kMB, 2 * kMB, 2 * kMB}));
    ASSERT_TRUE(host.Query(at, &rest));
    EXPECT_EQ(rest.base + rest.size, kAddressSpaceTop);
    EXPECT_FALSE(host.Query(kAddressSpaceTop, &rest));
}

}  // namespace

namespace {

// The helper program for real, bounded by what this module may lock (4 MB:
// not even its first block): started from the module's folder and waited for.
TEST_F(Acquire, TheHelperProgramStartsAndEnds) {
    plat::set_memory_status_source(nullptr);
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "4"));
    InstallHelperLauncher(nullptr);
    HelperLauncher& launcher = ActiveHelperLauncher();
    const int64_t id = launcher.Start();
    ASSERT_GT(id, 0);
    launcher.WaitAny({id});
    EXPECT_EQ(::kill(static_cast<pid_t>(id), 0), -1);  // ended and collected
}

}  // namespace

namespace {

// A helper that cannot be started is not waited for; the attempts go on.
TEST_F(Acquire, AMissingHelperIsNotWaitedFor) {
    struct Missing : HelperLauncher {
        int starts = 0, waits = 0;
        int64_t Start() override {
            ++starts;
            return 0;
        }
        void WaitAny(const std::vector<int64_t>&) override { ++waits; }
    };
    auto launcher = std::make_shared<Missing>();
    InstallHelperLauncher(launcher);
    space_->lay_out({0x5000000});
    auto t = probe();
    t->RawSystemId = 820;
    uint64_t query = 0, next = 0;
    TestBlock block;
    t->AcquireMemoryWithHelper(driver_, &query, &next, &block, 512 * kMB, {}, nullptr, {}, nullptr);
    EXPECT_EQ(block.size, 0u);
    EXPECT_EQ(launcher->starts, 5);
    EXPECT_EQ(launcher->waits, 0);
    InstallHelperLauncher(nullptr);
}

}  // namespace

namespace {

// An allocation whose pages lie in several physically contiguous runs is
// one block that keeps them: each run is claimed, marked and counted, and
// an address inside the block is placed in its own run.
TEST_F(Acquire, AnAllocationOfSeveralRunsIsOneBlockThatKeepsThem) {
    space_->lay_out({256 * kKB});
    driverObject_->runs = {{0, 16 * kMB, 64 * kKB}, {64 * kKB, 40 * kMB, 128 * kKB}, {192 * kKB, 8 * kMB, 64 * kKB}};
    std::vector<uint8_t> cover(4096, 0), claim(4096, 0);  // 128 MB
    PageBitmap coverage{cover.data(), cover.size()}, claims{claim.data(), claim.size()};
    auto t = probe();
    const TestBlock b = walk(*t, 512 * kMB, coverage, claims);
    ASSERT_EQ(b.size, 256 * kKB);
    EXPECT_EQ(b.physical, 16 * kMB);
    ASSERT_EQ(b.runs.size(), 3u);
    EXPECT_EQ(MemoryDiagnosticTest::BlockAddressToPhysical(b.linear + 100 * kKB, b), 40 * kMB + 36 * kKB);
    EXPECT_EQ(MemoryDiagnosticTest::BlockAddressToPhysical(b.linear + 255 * kKB, b), 8 * kMB + 63 * kKB);
    for (uint64_t p : {16 * kMB, 40 * kMB + 64 * kKB, 8 * kMB}) {
        EXPECT_TRUE(IsRangeMarked(p, 64 * kKB, coverage)) << p;
        EXPECT_TRUE(IsRangeClaimed(p, 64 * kKB, claims)) << p;
    }
    EXPECT_FALSE(IsRangeMarked(16 * kMB + 64 * kKB, 64 * kKB, coverage));  // not a run of the block
    plat::CriticalSection claimLock;
    EXPECT_TRUE(t->ReleaseBlockAndMarks(driver_, b, claims, &claimLock));
    for (uint64_t p : {16 * kMB, 40 * kMB, 8 * kMB}) EXPECT_FALSE(IsRangeMarked(p, 64 * kKB, claims)) << p;
    EXPECT_EQ(space_->live(), 0u);

    // The survey counts every run once.
    uint64_t lockable = 0;
    t->SurveyWalk(driver_, 512 * kMB, &lockable, {});
    EXPECT_EQ(lockable, 256 * kKB);
    EXPECT_EQ(space_->live(), 0u);
}

// A run that the range checks refuse (below 4 MB here) cuts the allocation:
// the part before it is the block, the part after it waits for the next
// search, the refused part goes back at once. Where the allocation cannot
// be cut only a first part that passes is kept.
TEST_F(Acquire, ARefusedRunCutsTheAllocationAndTheRestWaits) {
    space_->lay_out({256 * kKB});
    driverObject_->runs = {{0, 16 * kMB, 64 * kKB}, {64 * kKB, 2 * kMB, 64 * kKB}, {128 * kKB, 40 * kMB, 128 * kKB}};
    auto t = probe();
    uint64_t query = 0, next = 0;
    TestBlock first;
    t->GetTestAddress(driver_, &query, &next, &first, 512 * kMB, {}, {}, nullptr);
    ASSERT_EQ(first.size, 64 * kKB);
    EXPECT_EQ(first.physical, 16 * kMB);
    EXPECT_EQ(space_->splits, (std::vector<uint64_t>{64 * kKB, 64 * kKB}));
    EXPECT_EQ(space_->live(), 2u);  // the refused part is released
    ASSERT_EQ(t->PendingBlocks().size(), 1u);
    const uint64_t cursor = next;
    TestBlock second;
    t->GetTestAddress(driver_, &query, &next, &second, 512 * kMB, {}, {}, nullptr);
    EXPECT_EQ(next, cursor);
    ASSERT_EQ(second.size, 128 * kKB);
    EXPECT_EQ(second.physical, 40 * kMB);
    EXPECT_EQ(second.linear, first.linear + 128 * kKB);
    EXPECT_TRUE(second.runs.empty());
    EXPECT_TRUE(t->UnlockBlock(driver_, first));
    EXPECT_TRUE(t->UnlockBlock(driver_, second));
    EXPECT_EQ(space_->live(), 0u);

    space_->splittable = false;
    TestBlock whole;
    query = next = 0;
    t->GetTestAddress(driver_, &query, &next, &whole, 512 * kMB, {}, {}, nullptr);
    EXPECT_EQ(whole.size, 64 * kKB);
    EXPECT_TRUE(t->PendingBlocks().empty());
    EXPECT_TRUE(t->UnlockBlock(driver_, whole));
    EXPECT_EQ(space_->live(), 0u);
    driverObject_->runs.front().physical = 2 * kMB;  // now the first part is refused too
    query = next = 0;
    t->GetTestAddress(driver_, &query, &next, &whole, 512 * kMB, {}, {}, nullptr);
    EXPECT_EQ(whole.size, 0u);
    EXPECT_EQ(space_->live(), 0u);
}

// The host's regions add up to its budget, past 4 GB where the budget is
// that large; a block given back keeps its pages until a walk begins again.
TEST_F(Acquire, TheHostsRegionsAddUpToItsBudgetAndReleasedBlocksWaitForTheNextWalk) {
    InstallMemorySpace(nullptr);
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", ""));
    status_.available_physical = 24ull << 30;
    MemorySpace& host = ActiveMemorySpace();
    MemoryRegion r;
    ASSERT_TRUE(host.Query(0, &r));
    const uint64_t budget = HostWalkBudget();
    uint64_t offered = 0, end = 0, count = 0;
    for (uint64_t at = r.base + r.size; host.Query(at, &r) && r.state == kRegionFree; at = r.base + r.size) {
        EXPECT_LT(r.size, kMaxBlockSize);
        offered += r.size;
        end = r.base + r.size;
        ++count;
    }
    EXPECT_EQ(offered, budget & ~uint64_t{0xFFF});
    if (budget > (4ull << 30)) {
        EXPECT_GT(end, 4ull << 30) << count << " regions";
    }

    // The kept pages leave the low 2 GB (its room is small), and what they
    // hold with them; the next walk or the end of the run frees them.
    auto resident = [] {
        FILE* f = std::fopen("/proc/self/statm", "r");
        unsigned long long size = 0, pages = 0;
        if (f) {
            EXPECT_EQ(std::fscanf(f, "%llu %llu", &size, &pages), 2);
            std::fclose(f);
        }
        return pages * 4096;
    };
    for (bool byRunEnd : {false, true}) {
        const uint64_t block = host.Allocate(0, 8 * kMB);
        ASSERT_NE(block, 0u);
        EXPECT_LT(block + 8 * kMB, 0x80000000u);
        std::memset(reinterpret_cast<void*>(block), 0x5A, 8 * kMB);
        ASSERT_TRUE(host.Split(block, 256 * kKB));
        EXPECT_TRUE(host.Release(block + 256 * kKB));
        EXPECT_FALSE(host.Release(block + 256 * kKB));
        EXPECT_TRUE(host.Release(block));
        EXPECT_EQ(::msync(reinterpret_cast<void*>(block), 8 * kMB, MS_ASYNC), -1);  // the low room is free
        const uint64_t kept = resident();
        if (byRunEnd) host.RunEnded();
        else ASSERT_TRUE(host.Query(0, &r));
        EXPECT_GE(kept, resident() + 6 * kMB) << byRunEnd;
    }
}

}  // namespace
