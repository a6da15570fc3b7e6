// RamTally's status and texts, and the pressure program's block sequences.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "hmem_pressure.h"
#include "platform/memstatus.h"
#include "platform/modules.h"
#include "ramtally.h"

namespace {

// Checks the memory-status library and the memory-pressure routine, mostly with scripted inputs so
// that the expected numbers are fixed. The RamTally tests put hand-made callbacks in a binding or
// replace the platform's status source, then compare the returned error, the struct and the
// formatted text. The pressure tests run the block loop against a fake system that records sizes
// and moves its own clock. Two tests use the real thing: one calls the loaded library, the other
// starts the built program in a child process.
int fail_extended(RamTallyStats*, uint32_t* error) {
    *error = 1234;
    // Zero reports failure here, and the caller then returns the code left in *error.
    return 0;
}
void plain_status(PlainMemoryStatus* s) {
    s->MemoryLoad = 45;
    s->TotalPhysical = 0x20000000;
    s->AvailablePhysical = 0x10000000;
    s->TotalVirtual = 0x7FFE0000;
}

TEST(RamTally, PlainStatusWidensWithZeroHighHalves) {
    RamTallyBinding binding;
    binding.plain = plain_status;
    RamTallyStats stats;
    // The 0xAB fill exposes any checked field the call leaves unwritten, such as
    // AvailableExtendedVirtual, which this source doesn't supply.
    std::memset(&stats, 0xAB, sizeof stats);
    ASSERT_EQ(RamTallyGetStats(binding, &stats), 0u);
    EXPECT_EQ(stats.Length, 64u);
    EXPECT_EQ(stats.MemoryLoad, 45u);
    EXPECT_EQ(stats.TotalPhysical, 0x20000000u);
    EXPECT_EQ(stats.AvailableExtendedVirtual, 0u);
}

TEST(RamTally, AFailingStatusLeavesTheTextUntouched) {
    RamTallyBinding binding;
    binding.extended = fail_extended;
    char text[81] = "untouched";
    EXPECT_EQ(RamTallyFormat(binding, offsetof(RamTallyStats, TotalPhysical), text, "Kbytes"), 1234u);
    EXPECT_STREQ(text, "untouched");
    // With neither callback bound, the stored loadError itself becomes the result.
    RamTallyBinding none;
    none.loadError = 126;
    RamTallyStats stats;
    EXPECT_EQ(RamTallyGetStats(none, &stats), 126u);
}

TEST(RamTally, CountsPrintInWholeKilobytesWidthTen) {
    plat::set_memory_status_source([](plat::MemoryStatus* s) {
        s->total_physical = 1073741824;
        // 1000 bytes is less than one kilobyte, so the division drops it to 0; 1073741824 / 1024
        // gives 1048576, seven digits padded with three blanks.
        s->available_physical = 1000;
        s->available_extended_virtual = 0;
        return true;
    });
    const RamTallyBinding binding = RamTallyBindSystem();
    char text[81];
    ASSERT_EQ(RamTallyFormat(binding, offsetof(RamTallyStats, TotalPhysical), text, "Kbytes"), 0u);
    EXPECT_STREQ(text, "   1048576 Kbytes");
    ASSERT_EQ(RamTallyFormat(binding, offsetof(RamTallyStats, AvailablePhysical), text, "Kbytes"), 0u);
    EXPECT_STREQ(text, "         0 Kbytes");
    // The source is process-wide, so it is put back for the tests that follow.
    plat::set_memory_status_source(nullptr);
}

TEST(RamTally, TheLibraryExportsItsEightEntries) {
    const plat::Instance lib = plat::module_load("RamTally.dll");
    ASSERT_NE(lib, 0u) << plat::module_error();
    for (const char* name : {"RamTally_GetStatsStruct", "RamTally_TotalPhysical", "RamTally_AvailablePhysical",
                             "RamTally_TotalPageFile", "RamTally_AvailablePageFile", "RamTally_TotalVirtual",
                             "RamTally_AvailableVirtual", "RamTally_AvailableExtendedVirtual"})
        EXPECT_NE(plat::module_symbol(lib, name), nullptr) << name;
    auto get = reinterpret_cast<RamTallyStatsFn>(plat::module_symbol(lib, "RamTally_GetStatsStruct"));
    RamTallyStats stats{};
    ASSERT_EQ(get(&stats), 0u);
    EXPECT_GT(stats.TotalPhysical, 0u);
    EXPECT_LE(stats.AvailablePhysical, stats.TotalPhysical);
    // The library is freed last because `get` points into it.
    plat::module_free(lib);
}

// The virtual memory is what the process can really use: no more than memory
// and swap can back, never the bare 47-bit address space.
TEST(RamTally, VirtualMemoryIsWhatMemoryAndSwapCanBack) {
    plat::MemoryStatus s;
    ASSERT_TRUE(plat::memory_status(&s));
    EXPECT_GT(s.total_virtual, 0u);
    EXPECT_LT(s.total_virtual, 1ull << 47);
    EXPECT_LE(s.total_virtual, s.total_page_file);
    EXPECT_LE(s.available_virtual, s.total_virtual);
}

// A system that hands out no memory: it records the sizes asked for.
class ScriptedPressure : public PressureSystem {
public:
    // The default is the largest 64-bit value, so ordinary sizes are granted.
    uint64_t refuseFrom = ~0ull;  // commits of this size or more fail
    bool refuseAll = false;
    std::vector<uint64_t> touched;
    uint64_t now = 0;
    void* commit(size_t size) override {
        if (refuseAll || size >= refuseFrom) return nullptr;
        // A made-up non-null address is enough, since touch and release never dereference it.
        return reinterpret_cast<void*>(uintptr_t{0x1000});
    }
    void release(void*, size_t) override {}
    void touch(void*, size_t size) override { touched.push_back(size); }
    uint64_t ticks() override { return now; }
    // Sleeping only advances `now`, so timed waits pass without real delay.
    void sleep(uint32_t ms) override { now += ms; }
};

constexpr uint64_t kMB = 1ull << 20;

TEST(MemoryPressure, BlockSequencesByMachineSize) {
    const struct {
        uint64_t total;
        uint64_t limit;
        // Growing runs start at 8 MB and double while below the limit; shrinking runs start at the
        // limit and halve while above 8 MB. The first block is expected either way, hence 8 MB
        // under a 6 MB limit.
        std::vector<uint64_t> growing, shrinking;
    } cases[] = {
        {96 * kMB, 48 * kMB, {8 * kMB, 16 * kMB, 32 * kMB}, {48 * kMB, 24 * kMB, 12 * kMB}},
        {192 * kMB, 64 * kMB, {8 * kMB, 16 * kMB, 32 * kMB}, {64 * kMB, 32 * kMB, 16 * kMB}},
        {512 * kMB, 128 * kMB, {8 * kMB, 16 * kMB, 32 * kMB, 64 * kMB}, {128 * kMB, 64 * kMB, 32 * kMB, 16 * kMB}},
        {12 * kMB, 6 * kMB, {8 * kMB}, {6 * kMB}},
    };
    for (const auto& c : cases) {
        const uint64_t limit = HmemSizeLimit(c.total, c.total);
        EXPECT_EQ(limit, c.limit) << c.total;
        // Each direction gets its own system because `touched` and `now` accumulate.
        ScriptedPressure grow, shrink;
        RunMemoryPressure(grow, limit, true);
        RunMemoryPressure(shrink, limit, false);
        EXPECT_EQ(grow.touched, c.growing) << c.total;
        EXPECT_EQ(shrink.touched, c.shrinking) << c.total;
    }
}

TEST(MemoryPressure, RefusedCommitsAndTheSafetyBound) {
    ScriptedPressure none;
    none.refuseAll = true;
    EXPECT_EQ(RunMemoryPressure(none, 48 * kMB, false), 0);
    EXPECT_EQ(RunMemoryPressure(none, 48 * kMB, true), 0);
    ScriptedPressure big;
    big.refuseFrom = 30 * kMB;
    RunMemoryPressure(big, 48 * kMB, false);  // 48 MB refused, then 24 and 12 taken
    EXPECT_EQ(big.touched, (std::vector<uint64_t>{24 * kMB, 12 * kMB}));

    // With 512 MB total the table above gives 128 MB, but the smaller 50 MB wins here.
    EXPECT_EQ(HmemSizeLimit(512 * kMB, 100 * kMB), 50 * kMB);  // half of what is available
}

TEST(MemoryPressure, TheProgramEndsWithinTheCallersBound) {
    std::string program;
    const plat::Instance lib = plat::module_load("RamTally.dll");
    ASSERT_NE(lib, 0u);
    program = plat::module_path(lib);
    plat::module_free(lib);
    // The program is expected in the same directory as the library.
    program = program.substr(0, program.rfind('/')) + "/vsl_hmem";
    // A run bounded at 4 MB: not even the first 8 MB block is taken.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* const envp[] = {const_cast<char*>("VSL_HMEM_LIMIT=4194304"), nullptr};
        execve(program.c_str(), argv, envp);
        // Reached only if execve fails; _exit skips the test runner's exit handlers in the child,
        // and 127 fails the parent's check for 0.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
