// The simulated processors: their settings, the machine-check banks, the
// control registers, the cycle counter, thread binding and the numeric
// unit's faults.
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "sim_test.h"

namespace {

// Returns the parser's message for a text that must be refused. A text that parses is recorded as
// a failure here without ending the test, so the caller's comparison still runs.
std::string processor_error(const std::string& text) {
    sim::Description d;
    std::string error;
    EXPECT_FALSE(sim::parse_description(text, "m.txt", &d, &error)) << text;
    return error;
}

TEST(Processors, SettingsApplyToAllOrToTheOneNamed) {
    sim::Description d;
    std::string error;
    // The cpu= key counts from 1 but d.cpus from 0, so cpu=2 lands in cpus[1]. A line without the
    // key sets all processors, as cpu-clock and mca-banks do here.
    ASSERT_TRUE(sim::parse_description(R"(
processors 3
cpu-clock 733
mca-banks 7
mca-status 3 0xB200000000000000 cpu=2
msr-fault 0x401 cpu=3
cpu-inactive cpu=3
cpu-cr0 0x80050037 cpu=1
fpu-divide 4195835 3145727 1.333739068902037589
fpu-flip add 0
)", "m.txt", &d, &error)) << error;
    EXPECT_EQ(d.cpus[0].clock_mhz, 733u);
    EXPECT_EQ(d.cpus[2].mca_banks, 7);
    EXPECT_TRUE(d.cpus[0].mca_status.empty());
    EXPECT_EQ(d.cpus[1].mca_status.at(3), 0xB200000000000000ull);
    EXPECT_TRUE(d.cpus[2].msr_faults.count(0x401));
    EXPECT_FALSE(d.cpus[2].active);
    EXPECT_TRUE(d.cpus[1].active);
    EXPECT_EQ(d.cpus[0].cr0, 0x80050037u);
    // Processor 2 keeps the default. It differs from the value given to processor 1 in bit 2
    // alone, 33h against 37h.
    EXPECT_EQ(d.cpus[1].cr0, 0x80050033u);
    ASSERT_EQ(d.fpu.divide.size(), 1u);
    EXPECT_EQ(d.fpu.divide[0].divisor, 3145727.0);
    // The index is the operation, with add at 0, and the value is the number of the bit to flip,
    // here the lowest.
    EXPECT_EQ(d.fpu.flip_bit[0], 0);
}

TEST(Processors, BadSettingsAreRefusedWithTheirLine) {
    EXPECT_EQ(processor_error("mca-banks 33\n"), "m.txt:1: bank count '33' is out of range");
    EXPECT_EQ(processor_error("mca-status 32 0\n"), "m.txt:1: bank '32' is out of range");
    EXPECT_EQ(processor_error("cpu-clock 100 cpu=0\n"), "m.txt:1: processors count from 1");
    EXPECT_EQ(processor_error("cpu-clock 100 cpu=65\n"), "m.txt:1: processor '65' is out of range");
    EXPECT_EQ(processor_error("cpu-inactive\n"), "m.txt:1: usage: cpu-inactive cpu=<n>");
    EXPECT_EQ(processor_error("fpu-divide 1 x 2\n"), "m.txt:1: bad number 'x'");
    EXPECT_EQ(processor_error("fpu-flip pow 3\n"), "m.txt:1: fpu-flip: add, sub, mul or div, not 'pow'");
    // The value needs more than 64 bits. It has to be refused whole, not cut down to the part that
    // fits.
    EXPECT_EQ(processor_error("mca-status 1 0x1FFFFFFFFFFFFFFFF\n"), "m.txt:1: status '0x1FFFFFFFFFFFFFFFF' is out of range");
}

TEST(Processors, BanksHoldTheirStatusAndRefuseWhatAProcessorRefuses) {
    // Bank n has four registers from 400h + 4n, control first and status second. Bank 1's status
    // is therefore 405h, bank 3's is 40Dh, and 410h would be the control of bank 4, the first past
    // the four banks.
    auto m = simtest::build("mca-banks 4\nmca-ctl no\nmca-status 1 0x9C00000000000005\nmsr-fault 0x40D\n");
    ASSERT_TRUE(m);
    uint64_t v = 0;
    ASSERT_EQ(m->msr_read(0, 0x179, &v), plat::kStatusSuccess);
    // The low byte of this register is the bank count and bit 8 tells whether the global control
    // register exists. With mca-ctl no that bit is clear, and the read of 17Bh below fails to
    // match.
    EXPECT_EQ(v, 4u);  // no MCG_CTL
    EXPECT_EQ(m->msr_read(0, 0x17B, &v), plat::kStatusUnsuccessful);
    ASSERT_EQ(m->msr_read(0, 0x405, &v), plat::kStatusSuccess);
    EXPECT_EQ(v, 0x9C00000000000005ull);
    EXPECT_EQ(m->msr_read(0, 0x40D, &v), plat::kStatusUnsuccessful);  // faulting bank 3 status
    EXPECT_EQ(m->msr_read(0, 0x410, &v), plat::kStatusUnsuccessful);  // past the banks
    EXPECT_EQ(m->msr_write(0, 0x179, 0), plat::kStatusUnsuccessful);  // read-only
    EXPECT_EQ(m->msr_write(0, 0x405, 1), plat::kStatusUnsuccessful);  // only zero clears a status
    EXPECT_EQ(m->msr_write(0, 0x404, ~0ull), plat::kStatusSuccess);
    EXPECT_EQ(m->processor(0).bank_control(1), ~0ull);
    EXPECT_EQ(m->msr_read(1, 0x179, &v), plat::kStatusUnsuccessful);  // no second processor
}

TEST(Processors, AFlushWithTheCachesDisabledBringsOutTheCacheErrors) {
    // The described error stays hidden until a flush runs with the caches off, so the test flushes
    // twice and changes CR0 in between.
    auto m = simtest::build("mca-fill-error 2 0x9000000000000111\n");
    ASSERT_TRUE(m);
    uint32_t cr0 = 0;
    ASSERT_EQ(m->control_read(0, plat::kCr0, &cr0), plat::kStatusSuccess);
    EXPECT_EQ(m->cache_flush(0), plat::kStatusSuccess);
    EXPECT_EQ(m->processor(0).bank_status(2), 0u);  // caches on: nothing found
    // The bit is added to the value read before, so the other CR0 bits keep their state.
    ASSERT_EQ(m->control_write(0, plat::kCr0, cr0 | sim::kCr0CacheDisable), plat::kStatusSuccess);
    EXPECT_EQ(m->cache_flush(0), plat::kStatusSuccess);
    EXPECT_EQ(m->processor(0).bank_status(2), 0x9000000000000111ull);
    // The first flush counts too, though it found nothing.
    EXPECT_EQ(m->processor(0).flushes(), 2u);
    EXPECT_EQ(m->control_read(0, 3, &cr0), plat::kStatusUnsuccessful);
}

TEST(Processors, TheCycleCounterRunsAtTheProcessorsOwnClock) {
    auto clock = std::make_shared<plat::ManualClock>();
    // The manual clock is in place before the machine is built, so both readings differ by exactly
    // the advance below and not by real time.
    plat::set_clock(clock);
    auto m = simtest::build("cpu-clock 450\n");
    ASSERT_TRUE(m);
    uint64_t c0, t0, c1, t1;
    ASSERT_EQ(m->speed_counters(0, &c0, &t0), plat::kStatusSuccess);
    clock->advance(2000);
    ASSERT_EQ(m->speed_counters(0, &c1, &t1), plat::kStatusSuccess);
    // At 450 MHz, 900000000 cycles are 2 seconds, so the clock was advanced in milliseconds.
    // 20000000 ticks in the same time make a tick 100 ns.
    EXPECT_EQ(t1 - t0, 20000000u);
    EXPECT_EQ(c1 - c0, 900000000u);
    plat::set_clock(nullptr);
}

TEST(Processors, ThreadsAreBoundToActiveProcessorsOnly) {
    auto m = simtest::build("processors 3\ncpu-inactive cpu=2\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->processor_count(), 3u);
    // Bit 0 is the first processor. With cpu=2 inactive, bits 0 and 2 remain: 101b, or 5.
    EXPECT_EQ(m->active_processor_mask(), 0x5u);
    EXPECT_EQ(m->current_processor(), 0u);
    unsigned seen = 99;
    bool refused = true;
    // Binding belongs to the calling thread, so it is tried on another one and the test's own
    // thread stays unbound. The join comes before the checks so that both results are settled.
    std::thread([&] {
        // The variable takes the call's return value, so false means that the mask, which names
        // the inactive processor, was turned down.
        refused = m->set_thread_affinity(0x2);
        ASSERT_TRUE(m->set_thread_affinity(0x4));
        seen = m->current_processor();
    }).join();
    EXPECT_FALSE(refused);
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(m->current_processor(), 0u);  // this thread was never bound
}

TEST(Processors, TheNumericUnitIsRealWithTheDescribedFaults) {
    auto good = simtest::build("");
    ASSERT_TRUE(good);
    const double x = 4195835.0, y = 3145727.0;
    EXPECT_EQ(good->fpu(plat::FpuOp::Divide, x, y), x / y);
    // Division by zero gives infinity as a result and does not trap.
    EXPECT_EQ(good->fpu(plat::FpuOp::Divide, 1.0, 0.0), HUGE_VAL);

    auto flawed = simtest::build("fpu-divide 4195835 3145727 1.333739068902037589\nfpu-flip mul 52\n");
    ASSERT_TRUE(flawed);
    const double q = flawed->fpu(plat::FpuOp::Divide, x, y);
    // With a right quotient, x - (x / y) * y would be 0; the described quotient leaves 256. The
    // product is taken on the good unit because the flawed one flips bit 52 of its own products.
    EXPECT_EQ(flawed->fpu(plat::FpuOp::Subtract, x, good->fpu(plat::FpuOp::Multiply, q, y)), 256.0);
    EXPECT_EQ(flawed->fpu(plat::FpuOp::Divide, 1.0, 4.0), 0.25);   // other divisions are right
    // 1.0 is 3FF0000000000000h. Clearing bit 52 lowers the exponent by one, to 3FE0000000000000h,
    // which is 0.5.
    EXPECT_EQ(flawed->fpu(plat::FpuOp::Multiply, 1.0, 1.0), 0.5);  // the exponent's lowest bit flipped
}

}  // namespace
