/*
 * Checks the simulated CMOS RAM and clock through the index and data ports and through direct
 * reads and writes. The fixture installs a manual platform clock, so time moves only on advance
 * and every second boundary is exact. Most tests start ten seconds before midnight, which lets
 * short steps cross into the next day; others write their own time first. Format, alarm, update
 * flag, century and faulty bytes each have a test.
 */
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "sim/cmos_rtc.h"
#include "sim_test.h"

namespace {

// A clock at 2004-01-15 23:59:50 that moves only when told.
struct CmosRtcTest : ::testing::Test {
    // Installed before a test creates its chip and taken out in the destructor, so it does not
    // reach into tests that follow.
    CmosRtcTest() : clock(std::make_shared<plat::ManualClock>()) { plat::set_clock(clock); }
    ~CmosRtcTest() override { plat::set_clock(nullptr); }

    sim::CmosRtc make(bool binary = false, bool hour12 = false) {
        sim::CmosRtc::Config c;
        c.binary = binary;
        c.hour12 = hour12;
        c.start_set = true;
        c.start = {2004, 1, 15, 0, 23, 59, 50, 0};
        // One marker in each 128-byte bank, to show which bank a port pair reaches.
        c.initial[0x40] = 0x5A;
        c.initial[0x90] = 0xA5;
        return sim::CmosRtc(c);
    }
    // Sets the index first, then reads the data port. Reading can change state, as with register
    // 0Ch, so a repeated call is not always the same.
    static uint8_t reg(sim::CmosRtc& r, uint8_t index) {
        r.port_out(0x70, 1, index);
        return static_cast<uint8_t>(r.port_in(0x71, 1));
    }
    std::shared_ptr<plat::ManualClock> clock;
};

TEST_F(CmosRtcTest, PortsReachBothBanksAndKeepTheNmiBit) {
    sim::CmosRtc rtc = make();
    EXPECT_EQ(reg(rtc, 0x40), 0x5A);
    // Bit 7 of the index port is the NMI switch and no part of the index: C1h still selects
    // register 41h.
    rtc.port_out(0x70, 1, 0x80 | 0x41);  // NMI off, register 41h
    rtc.port_out(0x71, 1, 0x77);
    EXPECT_TRUE(rtc.nmi_disabled());
    uint8_t v = 0;
    ASSERT_TRUE(rtc.read(0x41, &v));
    EXPECT_EQ(v, 0x77);
    // The second port pair counts from 80h, so index 10h reaches byte 90h.
    rtc.port_out(0x72, 1, 0x10);  // second bank, index 90h
    EXPECT_EQ(rtc.port_in(0x73, 1), 0xA5u);
    ASSERT_TRUE(rtc.write(0x91, 0x3C));
    rtc.port_out(0x72, 1, 0x11);
    EXPECT_EQ(rtc.port_in(0x73, 1), 0x3Cu);
    // There are 256 bytes, so 255 is the last index.
    EXPECT_FALSE(rtc.read(256, &v));
    EXPECT_EQ(reg(rtc, 0x0D), 0x80);  // valid time
}

TEST_F(CmosRtcTest, ClockRunsOnThePlatformClockAcrossMidnight) {
    sim::CmosRtc rtc = make();
    EXPECT_EQ(reg(rtc, 0), 0x50);
    EXPECT_EQ(reg(rtc, 4), 0x23);
    // Twenty seconds after 23:59:50, so the seconds, minutes, hours and day all change; values are
    // BCD.
    clock->advance(20 * 1000);  // 00:00:10 on the 16th
    EXPECT_EQ(reg(rtc, 0), 0x10);
    EXPECT_EQ(reg(rtc, 2), 0x00);
    EXPECT_EQ(reg(rtc, 4), 0x00);
    EXPECT_EQ(reg(rtc, 7), 0x16);
    EXPECT_EQ(reg(rtc, 8), 0x01);
    EXPECT_EQ(reg(rtc, 9), 0x04);
    EXPECT_EQ(reg(rtc, 0x32), 0x20);
    // Sunday counts as 1, so Friday is 6, although the start time gave weekday 0.
    EXPECT_EQ(reg(rtc, 6), 0x06);  // Friday
    clock->advance(999);           // a part second does not tick
    EXPECT_EQ(reg(rtc, 0), 0x10);
}

TEST_F(CmosRtcTest, RegisterBSelectsTheFormat) {
    sim::CmosRtc binary = make(true);
    // Plain decimal 50, or 32h, where the BCD form reads 50h.
    EXPECT_EQ(reg(binary, 0), 50);
    EXPECT_EQ(reg(binary, 4), 23);
    sim::CmosRtc twelve = make(false, true);
    // Bit 7 marks the afternoon and the rest is 11 in BCD.
    EXPECT_EQ(reg(twelve, 4), 0x80 | 0x11);  // 11 PM
    // Writing the clock in the current format sets the time.
    sim::CmosRtc rtc = make();
    rtc.write(4, 0x08);
    rtc.write(2, 0x30);
    rtc.write(9, 0x05);
    rtc.write(0x32, 0x20);
    plat::LocalTime t = rtc.now();
    EXPECT_EQ(t.year, 2005);
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
}

TEST_F(CmosRtcTest, UpdateInProgressIsUnderControl) {
    sim::CmosRtc rtc = make();
    EXPECT_EQ(reg(rtc, 0x0A) & 0x80, 0);
    // One pulse lasts for one read of register 0Ah; the next read finds the flag clear.
    rtc.pulse_uip(1);
    EXPECT_EQ(reg(rtc, 0x0A) & 0x80, 0x80);
    EXPECT_EQ(reg(rtc, 0x0A) & 0x80, 0);
    rtc.set_uip(sim::CmosRtc::Uip::Stuck);
    EXPECT_EQ(reg(rtc, 0x0A) & 0x80, 0x80);
    EXPECT_EQ(reg(rtc, 0x0A) & 0x80, 0x80);
}

TEST_F(CmosRtcTest, AlarmSetsItsFlagWhenTheTimePassesIt) {
    sim::CmosRtc rtc = make();
    rtc.write(1, 0x10);  // 00:00:10
    rtc.write(3, 0x00);
    rtc.write(5, 0x00);
    rtc.write(0x0B, 0x02 | 0x20);  // alarm interrupt enabled
    // The alarm lies 20 seconds ahead, so after 19 the clock shows 00:00:09 and no flag is set.
    clock->advance(19 * 1000);
    EXPECT_EQ(reg(rtc, 0x0C), 0);
    clock->advance(1000);
    // The alarm flag, and bit 7 because that interrupt is enabled.
    EXPECT_EQ(reg(rtc, 0x0C), 0x80 | 0x20);
    EXPECT_EQ(reg(rtc, 0x0C), 0);  // reading clears
    // Both top bits set match every value. Minute and hour still say 00:00, which the clock also
    // shows one second later.
    rtc.write(1, 0xC0);            // any second
    clock->advance(1000);
    EXPECT_EQ(reg(rtc, 0x0C) & 0x20, 0x20);
}

TEST_F(CmosRtcTest, TheChipsCalendarLeavesTheCenturyByteAlone) {
    sim::CmosRtc rtc = make();
    // 99-12-31 23:59:59 with century 19: the year rolls to 00, the century
    // byte stays.
    rtc.write(0x32, 0x19);
    // Register index and BCD value, in the order second, minute, hour, day, month, year.
    for (auto [index, value] : {std::pair{0, 0x59}, {2, 0x59}, {4, 0x23}, {7, 0x31}, {8, 0x12}, {9, 0x99}})
        rtc.write(static_cast<unsigned>(index), static_cast<uint8_t>(value));
    clock->advance(1000);
    EXPECT_EQ(reg(rtc, 9), 0x00);
    EXPECT_EQ(reg(rtc, 8), 0x01);
    EXPECT_EQ(reg(rtc, 7), 0x01);
    EXPECT_EQ(reg(rtc, 0x32), 0x19);
    // Year 00 is a leap year to the chip; 31 February, once set, ends the month.
    rtc.write(8, 0x02);
    // 28 February at 23:59:59, one second before the 29th that only a leap year has.
    rtc.write(7, 0x28);
    rtc.write(4, 0x23);
    rtc.write(2, 0x59);
    rtc.write(0, 0x59);
    clock->advance(1000);
    EXPECT_EQ(reg(rtc, 7), 0x29);
    // A day the month does not have stays until midnight; the next second then gives 1 March.
    rtc.write(7, 0x31);
    rtc.write(4, 0x23);
    rtc.write(2, 0x59);
    rtc.write(0, 0x59);
    EXPECT_EQ(reg(rtc, 7), 0x31);  // kept as written
    clock->advance(1000);
    EXPECT_EQ(reg(rtc, 8), 0x03);
    EXPECT_EQ(reg(rtc, 7), 0x01);
}

TEST_F(CmosRtcTest, FaultyRamBytesAreStuckOrKeepTheirValue) {
    sim::CmosRtc::Config c;
    // Byte 20h refuses writes and keeps 11h, byte 21h reads 55h whatever is written, and byte 22h
    // has no fault, to show that ordinary writes still work.
    c.initial[0x20] = 0x11;
    c.stuck[0x21] = 0x55;
    c.unwritable[0x20] = true;
    sim::CmosRtc rtc(c);
    rtc.write(0x20, 0xAA);
    rtc.write(0x21, 0xAA);
    rtc.write(0x22, 0xAA);
    EXPECT_EQ(reg(rtc, 0x20), 0x11);
    EXPECT_EQ(reg(rtc, 0x21), 0x55);
    EXPECT_EQ(reg(rtc, 0x22), 0xAA);
}

}  // namespace
