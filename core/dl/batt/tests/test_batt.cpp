// The battery module on simulated machines: the records and inventory,
// the devices and their tests, each test's pass and failure codes, and the
// charge control left behind; the kernel's power supplies on the host.
#include <cctype>
#include <filesystem>

#include "batt_bios.h"
#include "batt_charge_level.h"
#include "batt_discharge.h"
#include "batt_failure_check.h"
#include "batt_fixture.h"
#include "batt_ship_mode.h"
#include "batt_state.h"
#include "platform/hardware.h"
#include "platform/power.h"
#include "platform/system.h"

namespace {

using namespace batttest;

// The tests on this fixture lay out a machine with use_reference_with, let identify build the
// records and devices from it, and then look at the devices, the inventory text or the
// verification file. The order matters: the machine's lines must be in place before identify reads
// them, and next_case closes each round of a loop so that nothing recorded in one case reaches the
// next.
class BattLibrary : public BattFixture {};

// Devices are numbered by the batteries found, not by the position they sit in: batteries at
// positions 0 and 2 become "1" and "2". The test count follows the BIOS, with four tests per
// device where its battery service answers and two under "battery-bios none".
TEST_F(BattLibrary, BatteriesGetTheirLinesItemsDevicesAndTests) {
    const struct {
        const char* lines;
        std::vector<std::string> descriptions;  // of the devices, in order
        int tests;                              // of each device
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"", {}, 0, {"Power Source", "AC", "No system battery"}, {"Battery 1", "Life Percent"}},
        {"battery 0 charge=75 chemistry=LION design=48000\n",
         {"1"},
         4,
         {"Battery 1", "Present", "Chemistry: LION", "Charge Capacity: 48000 (milli-Watt Hour)", "75 %", "Charging"},
         {"Permanent Failure", "Needs Calibration"}},
        {"battery 0 charge=50\nbattery 2 charge=20 failed=yes calibrate=yes\nac off\n",
         {"1", "2"},
         4,
         {"Battery 2", "Permanent Failure Flag Set", "Needs Calibration", "DC"},
         {}},
        {"battery 0 charge=50 chemistry=NiMH design=30000\nbattery-bios none\n",
         {"1"},
         2,
         {"Battery 1", "Chemistry: NiMH", "Charge Capacity: 30000"},
         {}},
        // A BIOS that never answers finds no battery at any position.
        {"battery 0 charge=50\nbattery-bios silent\n", {}, 0, {"Power Source"}, {"Battery 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_reference_with(c.lines);
        identify();
        const auto d = devices();
        // This has to be fatal, since the loop below indexes the expected descriptions by the
        // device's position.
        ASSERT_EQ(d.size(), c.descriptions.size());
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(std::string(GetMsgEx(d[i]->GetTitleHandle())), "Battery " + c.descriptions[i]);
            EXPECT_EQ(std::string(GetMsgEx(d[i]->GetDescriptionHandle())), c.descriptions[i]);
            EXPECT_EQ(std::string(d[i]->GetKeyword()), "BATT" + c.descriptions[i]);  // one section each
            EXPECT_EQ(d[i]->GetErrorFamily(), 83);
            int tests = 0;
            // GetTest gives null for an id without a test, so summing over the whole id range
            // counts the tests without tying the case to particular ids.
            for (int32_t id = 0; id < kDLMaxTests; ++id) tests += d[i]->GetTest(id) != nullptr;
            EXPECT_EQ(tests, c.tests);
        }
        const std::string text = inventory(0);
        for (const auto& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << " in [" << text << "]";
        for (const auto& s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << s << " in [" << text << "]";
        next_case();
    }
}

// Positions 1 and 3 are filled and 0 and 2 left empty, so the record's index, its running number
// and its address can be told apart: index 3 holds number 2 at address 0x36, index 1 holds number
// 1 at 0x32.
TEST_F(BattLibrary, TheBiosRecordKeepsAddressNumberAndReplies) {
    use_reference_with("battery 1 charge=64 design=50000\nbattery 3 charge=40 calibrate=yes\n");
    identify();
    const BatteryRecord& second = library_->Record(1);
    EXPECT_EQ(second.number, 1);
    EXPECT_EQ(second.address, 0x32);
    EXPECT_EQ(second.state, 1);
    EXPECT_EQ(second.charge, 64);
    // The design capacity of 50000 arrives as a tenth, 5000, which is 0x1388. Reading the two
    // bytes in the wrong order would give 0x8813, or 34835.
    EXPECT_EQ(second.values9[0], 5000);  // high byte first on the wire
    const BatteryRecord& fourth = library_->Record(3);
    EXPECT_EQ(fourth.number, 2);
    EXPECT_EQ(fourth.address, 0x36);
    // The calibration flag shows in the state: 3 here, against 1 for the plain battery above.
    EXPECT_EQ(fourth.state, 3);
    EXPECT_EQ(library_->Record(0).state, kBattAbsent);  // the BIOS's answer wins over the power status
    EXPECT_EQ(cfg("Battery 1", "Chemistry"), "");        // only record 0 carries EnergyCtl's reading
    ASSERT_EQ(devices().size(), 2u);
    EXPECT_EQ(devices()[1]->GetBiosAddress(), 0x36u);
}

// NT 4.0 reads no power status: the source is unknown, the status line
// stays empty (the zero status, not the platform's "unknown"), and each
// battery of the BIOS gets the failure check alone.
TEST_F(BattLibrary, OnNt4EachBiosBatteryGetsTheFailureCheckAlone) {
    use_reference_with("battery 0 charge=50\nbattery 2 charge=20\n");
    // The profile has to be set before identify, because the power status is read, or found
    // missing, while the records are built.
    plat::set_os_profile(plat::OsProfile::Nt4);
    identify();
    const auto d = devices();
    ASSERT_EQ(d.size(), 2u);
    for (BatteryDevice* battery : d) {
        int tests = 0;
        for (int32_t id = 0; id < kDLMaxTests; ++id) tests += battery->GetTest(id) != nullptr;
        EXPECT_EQ(tests, 1);
        EXPECT_NE(test_of<BatteryFailureCheckTest>(battery), nullptr);
    }
    const std::string text = inventory(0);
    EXPECT_NE(text.find("Unknown Source"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown Condition"), std::string::npos) << text;
}

TEST_F(BattLibrary, ChemistryAndCapacityReachTheVerificationFile) {
    use_reference_with("battery 0 charge=64 chemistry=LiP design=41000\n");
    identify();
    EXPECT_EQ(cfg("Battery 1", "Chemistry"), "LiP");
    // The verification file holds the bare number; the unit "(milli-Watt Hour)" belongs to the
    // inventory text alone.
    EXPECT_EQ(cfg("Battery 1", "Charge Capacity"), "41000");
}

// The flag is a set of bits, so several can apply at once: 9 is 1 | 8 and 10 is 2 | 8, and both
// read as charging whatever the level bit says. 255 has every bit set and still means unknown, so
// it must win over all the others. 0 has no text and gives id 0.
TEST(BattStatusLine, TheLastFlagThatAppliesWins) {
    const struct {
        uint8_t flag;
        uint32_t id;
    } cases[] = {{0, 0}, {1, IDS_HIGH}, {2, IDS_LOW}, {4, IDS_CRITICAL}, {9, IDS_CHARGING}, {10, IDS_CHARGING},
                 {128, IDS_NO_SYSTEM_BATTERY}, {255, IDS_UNKNOWN_CONDITION}};
    for (const auto& c : cases) EXPECT_EQ(BatteryStatusTextId(c.flag), c.id) << int(c.flag);
}

// The target lies a fifth of the span inside the limit that was crossed: with 40 to 80 that is 40
// + 8 = 48 from below and 80 - 8 = 72 from above. A run time of 0 allows 300 seconds for each
// percent to cover, so 30 to 48 is 18 * 300 = 5400 and 95 to 72 is 23 * 300 = 6900. A run time
// other than 0 replaces that duration and leaves the target alone.
TEST(BattChargeGoal, TargetsAndDurations) {
    const struct {
        int32_t charge, lower, upper;
        uint32_t runTime;
        bool charging;
        int32_t target;
        uint32_t duration;
    } cases[] = {
        {30, 40, 80, 0, true, 48, 5400},
        {95, 40, 80, 0, false, 72, 6900},
        {30, 40, 80, 5, true, 48, 5},
        {10, 20, 30, 0, true, 22, 3600},
    };
    for (const auto& c : cases) {
        const ChargeGoal g = ChargeGoalFor(c.charge, c.lower, c.upper, c.runTime);
        EXPECT_EQ(g.charging, c.charging) << c.charge;
        EXPECT_EQ(g.target, c.target) << c.charge;
        EXPECT_EQ(g.duration, c.duration) << c.charge;
    }
}

// The signature may stand anywhere in the buffer, at its very end too. A space inside it breaks
// the match, and so does a buffer that ends one letter early, so the search must keep to the size
// it is given.
TEST(BattBiosSignature, AForeignSignatureIsFoundInAnyCase) {
    const struct {
        std::string rom;
        bool found;
    } cases[] = {{"....PHOENIXBIOS 4.0", true}, {"phoenixbios", true}, {"PHOENIX BIOS", false}, {"PHOENIXBIO", false}};
    for (const auto& c : cases)
        EXPECT_EQ(HasForeignBiosSignature(reinterpret_cast<const uint8_t*>(c.rom.data()), c.rom.size()), c.found)
            << c.rom;
}

class BattTests : public BattFixture {};

// Sub-function 2 appears where the charge must rise and 5 where it must fall; a charge already
// inside the limits gets neither. A drive that reaches its goal issues its own 3 before the
// closing 3 and 4, while one that runs out of time goes straight to that closing pair. This is why
// the passing logs hold one more 3 than the failing ones.
TEST_F(BattTests, ChargeLevelDrivesTheChargeIntoTheLimits) {
    const struct {
        const char* lines;
        int32_t runTime;
        bool passed;
        std::vector<uint8_t> control;  // the charge control's sub-functions in order
    } cases[] = {
        {"battery 0 charge=60\n", 0, true, {4, 3, 4}},
        {"battery 0 charge=30\n", 0, true, {4, 2, 3, 3, 4}},
        {"battery 0 charge=95\n", 0, true, {4, 5, 3, 3, 4}},
        // Five seconds are no step of ten: the charge is still outside.
        {"battery 0 charge=30\n", 5, false, {4, 2, 3, 4}},
        {"battery 0 charge=30 no-charge=yes\n", 0, false, {4, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_reference_with(c.lines);
        identify();
        auto* test = test_of<ChargeLevelTest>();
        ASSERT_NE(test, nullptr);
        // 0 leaves the duration to be worked out from the distance, 5400 seconds for a charge of
        // 30. The battery that refuses to charge therefore fails only after the full wait.
        set_spin(test->RuntimeControl(), c.runTime);
        // Cleared after identify and right before the launch, so the log compared below holds the
        // test's own commands and nothing issued earlier.
        power().clear_control_log();
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, c.passed);
        EXPECT_EQ(test->UpperLimit(), 80);
        EXPECT_EQ(test->LowerLimit(), 40);
        if (!c.passed) {
            // The first key is the error family that the devices report, 83; the other two tell
            // which test failed and how.
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{83, 4, 4}));
            EXPECT_EQ(o.description, "Set Battery Charge Level Error");
        }
        EXPECT_EQ(power().control_log(), c.control);
        if (c.passed) {
            const double charge = power().charge(0);
            EXPECT_GE(charge, 40);
            EXPECT_LE(charge, 80);
        }
        next_case();
    }
}

// The starting charge picks the order of the two legs: at 69 the test charges first and then
// discharges, at 70 it is the other way round. Each leg opens with 4 and ends with 3, and the
// closing 3 and 4 follow the second. With no-charge the first leg already fails, so 5 is never
// sent. The run time control is left as it is, unlike in the timed check below.
TEST_F(BattTests, DischargeCycleTurnsAtSeventyAndFailsWithoutCharging) {
    const struct {
        const char* lines;
        bool passed;
        std::vector<uint8_t> control;
    } cases[] = {
        {"battery 0 charge=69\n", true, {4, 2, 3, 4, 5, 3, 3, 4}},
        {"battery 0 charge=70\n", true, {4, 5, 3, 4, 2, 3, 3, 4}},
        {"battery 0 charge=50 no-charge=yes\n", false, {4, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_reference_with(c.lines);
        identify();
        auto* test = test_of<BatteryDischargeTest>();
        ASSERT_NE(test, nullptr);
        power().clear_control_log();
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, c.passed);
        if (!c.passed) {
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{83, 1, 1}));
            EXPECT_EQ(o.description, "Battery Charge/Discharge Test Error");
        }
        EXPECT_EQ(power().control_log(), c.control);
        next_case();
    }
}

// With a run time set, the same test class runs its timed check in place of the charge and
// discharge cycle. It passes only while the machine runs on the battery, and its failure carries
// the same keys as a failed cycle, so the keys alone do not tell the two apart.
TEST_F(BattTests, TimedCheckFailsOnAc) {
    for (bool ac : {false, true}) {
        SCOPED_TRACE(ac);
        use_reference_with(std::string("battery 0 charge=90\nac ") + (ac ? "on" : "off") + "\n");
        identify();
        auto* test = test_of<BatteryDischargeTest>();
        ASSERT_NE(test, nullptr);
        set_spin(test->RuntimeControl(), 20);
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, !ac);
        if (ac) EXPECT_EQ(o.keys, (std::vector<uint16_t>{83, 1, 1}));
        next_case();
    }
}

// The healthy battery is run as well, so that a check which fails regardless of the flag would be
// caught.
TEST_F(BattTests, FailureCheckReadsTheFlag) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        use_reference_with(std::string("battery 0 charge=50 failed=") + (failed ? "yes" : "no") + "\n");
        identify();
        auto* test = test_of<BatteryFailureCheckTest>();
        ASSERT_NE(test, nullptr);
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, !failed);
        if (failed) {
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{83, 3, 128}));
            EXPECT_EQ(o.description, "Permanent Failure Flag Set");
        }
        next_case();
    }
}

// The fixture's message box hook answers OK, which lets the test go past its warning and put the
// battery into shipping mode. Exactly one box is expected; each is recorded as caption and text
// together, so the search finds the words in either.
TEST_F(BattTests, ShippingModeShipsTheSimBatteryAfterTheWarning) {
    use_reference_with("battery 0 charge=50\n");
    identify();
    auto* test = test_of<ShippingModeTest>();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(launch(*test).passed);
    EXPECT_TRUE(power().shipping(0));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("Caution!!!"), std::string::npos);
}

// The kernel's power supplies, as test_power and a laptop lay them out.
class BattHost : public BattFixture {
protected:
    // Lays out one supply as sysfs does: a directory per supply and a file per attribute, with the
    // value ending in a newline. The directory must exist first, because an ofstream does not
    // create it and would drop the value without an error.
    void supply(const std::string& name, std::vector<std::pair<std::string, std::string>> files) {
        const auto dir = std::filesystem::path(file("sys")) / "class/power_supply" / name;
        std::filesystem::create_directories(dir);
        for (auto& [f, v] : files) std::ofstream(dir / f) << v << "\n";
    }
    // Puts the real host implementation in place of the simulated machine, with its sysfs root
    // turned to the test's own directory so that the supplies of the computer running the tests
    // play no part.
    void use_host() {
        plat::HostPaths paths;
        paths.sysfs = file("sys");
        install(plat::make_host_machine(paths));
    }
};

// The kernel gives energy in microwatt-hours, so 57000000 becomes 57000 mWh, and "Li-ion" is shown
// as LION. The supply with scope "Device" belongs to a peripheral and must not become a second
// battery. Without a BIOS service the address is 0, and the failure check and the shipping mode
// are not offered.
TEST_F(BattHost, TheKernelsBatteryIsFoundWithoutBiosTests) {
    supply("AC", {{"type", "Mains"}, {"online", "0"}});
    supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"capacity", "42"},
                    {"technology", "Li-ion"}, {"energy_full_design", "57000000"}, {"manufacturer", "Linux"}});
    supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});
    use_host();
    identify();
    const auto d = devices();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->GetBiosAddress(), 0u);
    EXPECT_EQ(test_of<BatteryFailureCheckTest>(), nullptr);
    EXPECT_EQ(test_of<ShippingModeTest>(), nullptr);
    const std::string text = inventory(0);
    for (const char* s : {"DC", "42 %", "Battery 1", "Chemistry: LION", "Charge Capacity: 57000 (milli-Watt Hour)"})
        EXPECT_NE(text.find(s), std::string::npos) << s << " in [" << text << "]";
}

// What the kernel's supplies say of the line: a machine without a battery
// is on mains (a listed mains supply keeps its word), a battery alone tells
// only while it charges or discharges; the power source line follows.
TEST_F(BattHost, TheLineStatusOfTheKernelsSupplies) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    // A capacity of 80 gives the high flag, 1, in each of the battery cases below; only the status
    // differs between them.
    const Files battery = {{"type", "Battery"}, {"present", "1"}, {"capacity", "80"}};
    auto with_status = [&](const char* status) {
        Files f = battery;
        f.push_back({"status", status});
        return f;
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Files>> supplies;
        uint8_t line, flag;
        const char* source;
    } cases[] = {
        {"no supply at all", {}, 1, 128, "AC"},
        {"a peripheral's battery only", {{"hid_0", {{"type", "Battery"}, {"scope", "Device"}}}}, 1, 128, "AC"},
        {"mains offline, no battery", {{"AC", {{"type", "Mains"}, {"online", "0"}}}}, 0, 128, "DC"},
        {"mains online, no battery", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, 1, 128, "AC"},
        {"a discharging battery alone", {{"BAT0", with_status("Discharging")}}, 0, 1, "DC"},
        {"a charging battery alone", {{"BAT0", with_status("Charging")}}, 1, 1 | 8, "AC"},
        {"a full battery alone", {{"BAT0", with_status("Full")}}, 255, 1, "Unknown Source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Supplies from the case before would otherwise still be listed. The root is made again,
        // so the first case sees an existing but empty sysfs.
        std::filesystem::remove_all(file("sys"));
        std::filesystem::create_directories(file("sys"));
        for (const auto& [name, files] : c.supplies) supply(name, files);
        use_host();
        plat::PowerStatus s;
        ASSERT_TRUE(plat::get_system_power_status(&s));
        EXPECT_EQ(s.ac_line_status, c.line);
        EXPECT_EQ(s.battery_flag, c.flag);
        identify();
        const std::string text = inventory(0);
        const size_t at = text.find("Power Source");
        ASSERT_NE(at, std::string::npos) << text;
        // If the line is the last one, find returns npos and the count becomes very large; substr
        // then simply stops at the end of the text.
        std::string line = text.substr(at, text.find('\n', at) - at);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        const std::string source = c.source;
        // Only the end of the line is compared, as the label stands before the source. The size
        // check comes first because it keeps the subtraction from wrapping round on a short line.
        EXPECT_TRUE(line.size() > source.size() && line.compare(line.size() - source.size(), source.size(), source) == 0)
            << line;
        if (c.flag == 128) EXPECT_NE(text.find("No system battery"), std::string::npos) << text;
        next_case();
    }
}

// Works on the host power object directly, without the fixture, so it makes its own directory,
// with the process id in the name to keep parallel runs apart. make_host_power takes the directory
// that holds the supplies itself, hence no class/power_supply below the root.
TEST(BattHostPower, StatusFromThePowerSupplies) {
    const auto root = std::filesystem::temp_directory_path() / ("batt-host-" + std::to_string(::getpid()));
    auto put = [&](const std::string& s, const std::string& f, const std::string& v) {
        std::filesystem::create_directories(root / s);
        std::ofstream(root / s / f) << v << "\n";
    };
    put("AC", "type", "Mains");
    put("AC", "online", "1");
    put("BAT0", "type", "Battery");
    put("BAT0", "status", "Charging");
    put("BAT0", "capacity", "20");
    // This battery reports charge, not energy, so its capacity must come from charge times
    // voltage: 4000000 microampere-hours at 11100000 microvolts is 4 Ah * 11.1 V = 44.4 Wh, the
    // 44400 mWh expected below.
    put("BAT0", "charge_full_design", "4000000");
    put("BAT0", "voltage_min_design", "11100000");
    auto host = plat::make_host_power(root.string());
    plat::PowerStatus s;
    ASSERT_TRUE(host->status(&s));
    EXPECT_EQ(s.ac_line_status, 1);
    EXPECT_EQ(s.battery_life_percent, 20);
    // A charge of 20 percent counts as low, 2, and the charging status adds 8.
    EXPECT_EQ(s.battery_flag, 2 | 8);
    const auto b = host->batteries();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].designed_mwh, 44400u);
    EXPECT_FALSE(host->has_bios_battery_service());
    std::filesystem::remove_all(root);
    // The directory is gone by now. A missing one must still give a status, with the flag for no
    // battery, and not a failure.
    auto none = plat::make_host_power(root.string());
    ASSERT_TRUE(none->status(&s));
    EXPECT_EQ(s.battery_flag, 128);
}

}  // namespace
