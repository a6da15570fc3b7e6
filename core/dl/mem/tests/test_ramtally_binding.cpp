// A RamTally without all eight exports is not used: the memory status then
// comes from the system. (This program runs beside such a RamTally.)
#include "mem_fixture.h"

namespace {

using namespace memtest;

class PartialRamTally : public MemoryFixture {};

TEST_F(PartialRamTally, IsUnloadedAndTheSystemStatusServes) {
    EXPECT_FALSE(state().ramTally.IsBound());
    EXPECT_EQ(state().ramTally.Entry(kRamTallyGetStatsStruct), nullptr);
    status_.total_physical = 777 * kMB;
    plat::MemoryStatus status;
    state().GetMemoryStatus(&status);
    EXPECT_EQ(status.total_physical, 777 * kMB);
}

}  // namespace
