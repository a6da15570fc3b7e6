// The memory test base class: what it copies of the machine and the reports
// of a run.
#include "mem_fixture.h"
#include "platform/system.h"

namespace {

using namespace memtest;

class TestBase : public MemoryFixture {
protected:
    SystemInfoRecord& record() { return state().moduleSystemInfo; }
};

TEST_F(TestBase, EffectiveSystemIds) {
    const struct {
        uint16_t raw;
        uint16_t recorded;
        uint16_t effective;
    } cases[] = {{0x054C, 0x1234, 0x0550}, {0x1602, 0x1600, 0x1601}, {0x1608, 0, 0x1609}, {0, 0x0042, 0x0042}};
    for (const auto& c : cases) {
        record().RawSystemId = c.raw;
        record().SystemId = c.recorded;
        EXPECT_EQ(probe()->SystemId, c.effective) << std::hex << c.raw;
    }
}

TEST_F(TestBase, ProcessorCountsAndIdentity) {
    const struct {
        plat::OsProfile os;
        uint16_t count;
        uint8_t expected;
    } cases[] = {{plat::OsProfile::Win98, 2, 1}, {plat::OsProfile::WinXp, 12, 8}, {plat::OsProfile::WinXp, 0, 1},
                 {plat::OsProfile::WinXp, 0x0103, 3}};
    for (const auto& c : cases) {
        plat::set_os_profile(c.os);
        record().ProcessorCount = c.count;
        EXPECT_EQ(probe()->ProcessorCount, c.expected) << c.count;
    }
    plat::reset_os_profile();
    record().MemoryType = 4;
    record().CpuType = 0x12345678;
    record().Processors[0].L2CacheKB = 512;
    ASSERT_TRUE(SaveZVXItemEx("Memory", "MemLockDebug", "257"));
    auto t = probe();
    EXPECT_EQ(t->RambusMemory, 1);
    EXPECT_EQ(t->CpuType, 0x5678);
    EXPECT_EQ(t->CacheSizeKB, 512);
    EXPECT_EQ(t->MemLockDebug, 1);  // the low byte of 257
    EXPECT_EQ(t->FirstAvailScan, 1);
    EXPECT_EQ(t->ErrorFlags, 0);
}

TEST_F(TestBase, TheLocationMapIsCopiedWithItsReferences) {
    MemoryLocationMap& map = state().locationMap;
    for (int i = 0; i < 4; ++i) map.modules[i].sizeMB = static_cast<uint16_t>(64 * (i + 1));
    map.boards[0] = BoardEntry{2142, &map.modules[0], 0, 2, &map.modules[1]};
    map.boards[1] = BoardEntry{2141, nullptr, 0, 1, &map.modules[3]};
    record().BoardCount = 2;
    auto t = probe();
    EXPECT_EQ(t->ModuleEntryCount, 4);
    EXPECT_EQ(t->Boards[0].boardModule, &t->Modules[0]);
    EXPECT_EQ(t->Boards[0].modules, &t->Modules[1]);
    EXPECT_EQ(t->Boards[1].modules, &t->Modules[3]);
    EXPECT_EQ(t->Boards[1].boardModule, nullptr);
    EXPECT_EQ(t->Modules[3].sizeMB, 256);
}

TEST_F(TestBase, AddressRangesAndAffinityMasks) {
    auto t = probe();
    uint64_t available, tested, lowest, highest, smallest, biggest;
    uint32_t coverage, finished;
    plat::MemoryStatus status;
    t->ResetPassStatistics(&available, &tested, &lowest, &highest, &smallest, &biggest, &coverage, &finished, &status);
    EXPECT_EQ(lowest, ~0ull);
    EXPECT_EQ(status.total_physical, 512 * kMB);
    EXPECT_EQ(MemoryDiagnosticTest::UpdateAddressRange(0x00800000, 0x00100000, &lowest, &highest, &smallest, &biggest),
              0x00100000u);
    EXPECT_EQ(lowest, 0x00800000u);
    EXPECT_EQ(highest, 0x00900000u);
    EXPECT_EQ(smallest, 0x00100000u);
    EXPECT_EQ(biggest, 0x00100000u);

    ASSERT_TRUE(SaveCfgVerificationItemEx("Processor 4", "Processor4Mask", "8"));
    EXPECT_EQ(t->GetProcessorAffinityMask(3), 8u);
    EXPECT_EQ(t->GetProcessorAffinityMask(2), 1u);  // absent
    EXPECT_EQ(t->GetProcessorAffinityMask(9), 1u);  // outside 0 to 7
}

TEST_F(TestBase, StartPassAndCompleteReports) {
    ASSERT_TRUE(SaveZVXItemEx("Memory", "Memory", "512 Megabytes"));
    fwtest::FrontEndDouble front;
    auto t = probe();
    t->ReportTestStart(front.window(), 3, 2005, true, 3);
    t->ReportPass(1, 2, false, 0);
    t->ReportTestComplete(2005, 1);
    const auto tty = texts(front, 9051);
    ASSERT_EQ(tty.size(), 2u);
    EXPECT_EQ(tty[0], "Memory, Address Test: Starting MemoryAddress Test on processor 3");
    EXPECT_EQ(tty[1], "Memory, Address Test: Pass 1 of 2");
    const auto lines = texts(front, 9052);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "512 Megabytes");
    t->FreeMessageArea();

    // One processor: no start line; two passes: an empty line after "Complete".
    fwtest::FrontEndDouble second;
    auto u = probe();
    u->ReportTestStart(second.window(), 3, 2005, false, 0);
    clock_->advance(5000);
    u->ReportTestComplete(2005, 2);
    const auto tty2 = texts(second, 9051);
    ASSERT_EQ(tty2.size(), 1u);
    EXPECT_EQ(tty2[0], "Memory, Address Test: ");
    const auto lines2 = texts(second, 9052);
    ASSERT_EQ(lines2.size(), 2u);
    EXPECT_EQ(lines2[1], "Address Test Complete");
    u->FreeMessageArea();
}

TEST_F(TestBase, MemoryStatusAndRangeReports) {
    fwtest::FrontEndDouble front;
    auto t = probe();
    t->ReportTestStart(front.window(), 3, 2005, false, 0);
    plat::MemoryStatus status;
    status.available_physical = 200 * kMB;
    status.load = 45;
    t->ReportMemoryStatus(status, 100 * kMB, 2);
    t->ReportAddressRange(0x800000, 0x900000, 0x100000, 0x100000, true);
    const auto tty = texts(front, 9051);
    ASSERT_GE(tty.size(), 5u);
    EXPECT_EQ(tty[0], "Memory, Address Test: Cache Toggle is disabled when selecting multi CPUs");
    EXPECT_EQ(tty[tty.size() - 4], "Memory, Address Test: Lowest physical address 8192KB");
    EXPECT_EQ(tty.back(), "Memory, Address Test: Biggest physical address size 1024KB");
    // Blocks without their physical addresses (a normal user on the host):
    // the addresses read as unknown, the sizes as they are.
    t->ReportAddressRange(0x800000, 0x900000, 0x100000, 0x100000, false);
    const auto virtualRun = texts(front, 9051);
    ASSERT_GE(virtualRun.size(), 4u);
    const std::vector<std::string> last(virtualRun.end() - 4, virtualRun.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Memory, Address Test: Lowest physical address unknown (virtual run)",
                                              "Memory, Address Test: Highest physical address unknown (virtual run)",
                                              "Memory, Address Test: Smallest physical address size 1024KB",
                                              "Memory, Address Test: Biggest physical address size 1024KB"}));
    t->FreeMessageArea();
}

}  // namespace

namespace {

TEST_F(TestBase, RamTallyIsBoundAndGivesTheMemoryStatus) {
    ASSERT_TRUE(state().ramTally.IsBound());
    for (int i = 0; i < kRamTallyEntryCount; ++i)
        EXPECT_NE(state().ramTally.Entry(static_cast<RamTallyEntry>(i)), nullptr) << kRamTallyEntryNames[i];
    status_.total_physical = 3 * memtest::kMB;
    status_.load = 12;
    plat::MemoryStatus status;
    state().GetMemoryStatus(&status);
    EXPECT_EQ(status.total_physical, 3 * memtest::kMB);
    EXPECT_EQ(status.load, 12u);
}

}  // namespace
