// The 8042 keyboard controller on the simulated one: time-outs, the
// self-test, the firmware id and the interfaces switched on again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver_grant.h"
#include "kbc8042.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

// Runs each test on a simulated machine under a manual clock, so that time-outs are measured on
// that clock. A test must call use_machine or use_reference_with before kbc(), which follows sim_
// without a null check.
class Kbc : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        // The library is shut down while the machine is still installed. sim_ is cleared at the
        // end because it does not own the machine.
        UninitializeZvxUtilityDLL();
        plat::set_clock(nullptr);
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        plat::set_device_admin_check(nullptr);
        sim_ = nullptr;
    }
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        // The pointer is taken before the move, which leaves machine empty.
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        // A test may change machines halfway, so the library and its service are stopped first and
        // started again on the new machine.
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        // The machine keys are filled once, from the machine of that moment.
        plat::reg_reset();
        InitializeZvxUtilityDLL(2, 0);
    }
    // The reference machine and the lines given after it.
    void use_reference_with(const std::string& lines) {
        const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
        const std::string description = file("machine");
        // The temporary stream is closed at the end of this statement, so the description is
        // complete on disk before use_machine reads it.
        std::ofstream(description) << "include " << (tests ? tests : ".") << "/../../../../../sim/machines/reference\n"
                                   << lines;
        use_machine(description);
    }
    sim::Kbc8042& kbc() { return *sim_->kbc(); }
    int count(uint16_t port, uint8_t value) {
        int n = 0;
        // Port and value must both match, so an 0xAA sent to the data port is not taken for a
        // self-test command.
        for (const auto& [p, v] : kbc().written()) n += p == port && v == value;
        return n;
    }

    std::shared_ptr<plat::ManualClock> clock_;
    sim::SimMachine* sim_ = nullptr;
};

// 00 is below the first range, and 0x32 is 50, one above the limit of 49 for the second byte.
// 12-31-99 is 18, 49, 153, the upper limit of all three.
TEST_F(Kbc, FirmwareIdOfInRangeBytesAndOfAnythingElse) {
    const struct {
        const char* line;
        const char* id;
    } cases[] = {{"", "05-20-90"}, {"kbc firmware=00-20-90", "00-00-00"}, {"kbc firmware=05-32-90", "00-00-00"},
                 {"kbc firmware=12-31-99", "12-31-99"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        use_reference_with(std::string(c.line) + "\n");
        KeyboardController8042 controller;
        EXPECT_STREQ(controller.GetFirmwareId(), c.id);
        EXPECT_EQ(kbc().command_byte(), 0x47);  // reinitialised
        EXPECT_FALSE(KeyboardController8042::InterfacesLeftOff());
    }
}

TEST_F(Kbc, SelfTestSetsItsCommandByteOnlyWhenPassed) {
    use_reference_with("kbc self-test=FC\n");
    KeyboardController8042 controller;
    // 0x44 is a value the class never writes by itself, so finding it afterwards shows that the
    // failed self-test left the command byte alone.
    ASSERT_TRUE(controller.WriteCommandByte(0x44));
    EXPECT_TRUE(controller.SelfTest());
    EXPECT_EQ(kbc().command_byte(), 0x44);

    use_machine("reference");
    EXPECT_TRUE(controller.SelfTest());
    EXPECT_EQ(kbc().command_byte(), 0x65);
}

TEST_F(Kbc, AControllerThatNeverAnswersTakesEachTimeOutAndStillGetsItsBytes) {
    use_reference_with("kbc silent=yes\n");
    KeyboardController8042 controller;
    uint32_t start = plat::tick_count();
    EXPECT_FALSE(controller.WriteCommand(0xAA));
    EXPECT_GE(plat::tick_count() - start, KeyboardController8042::kWriteWaitMs);
    // The byte was sent although the wait for the controller timed out.
    EXPECT_EQ(kbc().written(), (Bytes{{0x64, 0xAA}}));
    start = plat::tick_count();
    uint8_t value = 0;
    EXPECT_FALSE(controller.ReadData(&value));
    EXPECT_GE(plat::tick_count() - start, KeyboardController8042::kReadWaitMs);
    EXPECT_EQ(value, 0xFF);
    // The LEDs take their four steps whatever the controller does.
    EXPECT_FALSE(controller.SetLeds(0x07));
    // One byte from WriteCommand and two from SetLeds, 0xED and the LED byte; the reads add
    // nothing to the list.
    EXPECT_EQ(kbc().written().size(), 3u);
}

TEST_F(Kbc, ReinitializeTriesTenTimesAndTheKeyboardIsSwitchedOnAgain) {
    use_reference_with("kbc self-test=FC\n");
    KeyboardController8042 controller;
    EXPECT_TRUE(controller.DisableInterfaces());
    EXPECT_EQ(kbc().command_byte(), 0x74);
    EXPECT_TRUE(KeyboardController8042::InterfacesLeftOff());
    // Leaves only the writes of Reinitialize to be counted.
    kbc().clear_written();
    EXPECT_TRUE(controller.Reinitialize());  // the last write made succeeded
    EXPECT_EQ(count(0x64, 0xAA), 10);
    EXPECT_EQ(kbc().command_byte(), 0x74);  // never passed: still off
    {
        // An empty scope: the guard's destructor alone must write 0x47 and clear the flag.
        KeyboardInterfacesGuard guard;
    }
    EXPECT_EQ(kbc().command_byte(), 0x47);
    EXPECT_FALSE(KeyboardController8042::InterfacesLeftOff());
}

TEST_F(Kbc, LedsReachTheKeyboard) {
    use_machine("reference");
    // 0x06 sets bits 1 and 2, Num Lock and Caps Lock; success needs both writes and both
    // acknowledgements in time.
    EXPECT_TRUE(KeyboardController8042().SetLeds(0x06));
    EXPECT_EQ(kbc().leds(), 0x06);
}

}  // namespace
