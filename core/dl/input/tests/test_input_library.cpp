// The input module's library: the private driver at initialisation, the
// discovery of mice, USB keyboards and mice, the keyboard and the game port
// with their inventory and configuration items, and the lock keys.
#include <cstring>

#include "input_fixture.h"
#include "input_inventory.h"
#include "input_lookup.h"
#include "input_test_base.h"
#include "platform/input.h"
#include "platform/profile.h"

namespace {

using namespace inputtest;

// Exercises the library from start to finish: opening the driver at initialisation, finding
// devices, their inventory and configuration items, the error table, the lock keys, and the
// registry lookups behind device names. A case first installs a machine and, where it matters, the
// system profile and the factory prompts setting, because initialisation and identification depend
// on them. It then either makes a bare library and takes the steps itself, or lets identify() do
// them all and compares the devices found. The second fixture writes registry entries by hand and
// calls the lookups directly on a library that was never initialised.
constexpr const char* kPs2Keyboard = "Standard 101/102-Key or Microsoft Natural PS/2 Keyboard (PS/2)";
constexpr const char* kPs2Mouse = "PS/2 Compatible Mouse (PS/2)";

// A driver at the 9x input driver's name that answers the version given, or
// refuses to open.
class FakeInputDriver : public plat::DeviceDriver {
public:
    explicit FakeInputDriver(uint32_t version, bool opens = true) : version_(version), opens_(opens) {}
    uint32_t open() override { return opens_ ? plat::kNtSuccess : plat::kNtObjectNameNotFound; }
    uint32_t device_control(plat::IoControl& io) override {
        // Any other request, or a buffer too small for the four-byte version, is refused before
        // the copy.
        if (io.code != kVnInputVersionCode || io.out_length < 4) return plat::kNtInvalidDeviceRequest;
        std::memcpy(io.buffer, &version_, 4);
        // Reports the number of bytes returned, as a real driver does for a completed request.
        io.information = 4;
        return plat::kNtSuccess;
    }

private:
    uint32_t version_;
    bool opens_;
};

class InputLibrary : public InputFixture {
protected:
    void TearDown() override {
        InputFixture::TearDown();
        plat::device_delete("\\Device\\VN_INPUT.VXD");
    }
    // Sets up both conditions under which the library opens its driver: a system of the 9x family
    // and factory prompts switched on.
    void factory_98() {
        plat::set_os_profile(plat::OsProfile::Win98);
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    }
    // Title and description of each device in the order the library lists them, so a comparison
    // checks the order of discovery too.
    std::vector<std::pair<std::string, std::string>> titles() {
        std::vector<std::pair<std::string, std::string>> out;
        for (InputDevice* d : devices()) out.emplace_back(title_of(d), description_of(d));
        return out;
    }
};

// A test of the module's own, to reach the error table as a test does.
class ProbeTest : public InputTest {
public:
    using InputTest::InputTest;
};

// Factory prompts are on, which leaves the system family as the reason that no driver is opened.
// Initialisation must still succeed without one.
TEST_F(InputLibrary, OutsideTheNineXFamilyTheDriverIsNeverOpened) {
    use_machine("reference");
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    make_library();
    EXPECT_TRUE(library_->Initialize());
    EXPECT_EQ(library_->State().GetDriverHandle(), kInputNoDriver);
}

TEST_F(InputLibrary, NineXWithFactoryPromptsOpensItsDriverAndChecksTheVersion) {
    use_machine("reference");
    factory_98();
    make_library();
    ASSERT_TRUE(library_->Initialize());
    EXPECT_NE(library_->State().GetDriverHandle(), kInputNoDriver);
    ASSERT_TRUE(library_->Identify());
    // Identification has to pass the library's handle on to each device, since a device answers
    // with its own copy.
    for (InputDevice* d : devices()) EXPECT_EQ(d->GetDriverHandle(), library_->State().GetDriverHandle()) << title_of(d);
}

TEST_F(InputLibrary, ADriverThatCannotBeOpenedOrAnswersAnotherVersionFailsInitialisation) {
    const struct {
        uint32_t version;
        bool opens;
        uint32_t logged;
    } cases[] = {{106, false, IDS_UNABLE_TO_OPEN_DRIVER}, {105, true, IDS_WRONG_DRIVER_VERSION}};
    // In the first case opening already fails, so its version is never asked for; in the second
    // the driver opens and answers 105, which is rejected.
    use_machine("reference");
    factory_98();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        plat::device_register_standin("VN_INPUT.VXD", std::make_shared<FakeInputDriver>(c.version, c.opens));
        make_library();
        EXPECT_FALSE(library_->Initialize());
        EXPECT_FALSE(module_string(c.logged).empty());
        library_->Uninitialize();
        delete library_;
        // The library was deleted by hand, so the pointer is cleared before make_library() or the
        // teardown drops the current library again.
        library_ = nullptr;
        plat::device_delete("\\Device\\VN_INPUT.VXD");
    }
    // Module strings can be loaded from a library that was made but not initialised.
    EXPECT_EQ(std::string("Wrong VN_INPUT.VXD Version"), [&] {
        make_library();
        return module_string(IDS_WRONG_DRIVER_VERSION);
    }());
}

TEST_F(InputLibrary, TheReferenceMachineHasItsMiceKeyboardsAndJoystick) {
    use_machine("reference");
    identify();
    using Pair = std::pair<std::string, std::string>;
    // Numbers run per kind across all buses. USB devices are listed ahead of the PS/2 keyboard,
    // which therefore becomes Keyboard 2 although the configuration items below are taken from it.
    EXPECT_EQ(titles(), (std::vector<Pair>{
                            {"Mouse 1", std::string(kPs2Mouse) + " 0"},  // a desktop: no port answers, port 3 gets it
                            {"Mouse 2", "USB Mouse"},                     // the composite device, mouse first
                            {"Keyboard 1", "USB Keyboard"},
                            {"Mouse 3", "USB Mouse"},                     // behind the hub
                            {"Keyboard 2", kPs2Keyboard},
                            {"Joystick", "Gameport Joystick (Gameport Joystick)"},
                        }));
    // Two of a kind never share a keyword, which names the device's section
    // of the remote file.
    std::vector<std::string> keywords;
    for (InputDevice* d : devices()) keywords.push_back(d->GetKeyword());
    // Keywords carry a number even where the title has none, as with the joystick.
    EXPECT_EQ(keywords, (std::vector<std::string>{"Mouse1", "Mouse2", "Keyboard1", "Mouse3", "Keyboard2", "Joystick1"}));
    auto* first = dynamic_cast<MouseDevice*>(devices()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPs2Port(), 3);
    for (InputDevice* d : devices()) {
        EXPECT_EQ(d->GetErrorFamily(), kInputErrorFamily);
        // Factory prompts are not switched on here, so the devices hold the value for no driver.
        EXPECT_EQ(d->GetDriverHandle(), kInputNoDriver);
    }
    EXPECT_EQ(cfg("Keyboard", "Type"), kPs2Keyboard);
    EXPECT_EQ(cfg("Keyboard", "Country"), "United States");
    EXPECT_EQ(cfg("Mouse", "Type"), "Mouse");
    EXPECT_EQ(cfg("Game Port", "Number Of Ports"), "1");

    const std::string page = inventory();
    for (const char* line : {"Number of function keys", "12", "33 ms", "500 ms", "Double click time", "Buttons swapped",
                             "Joystick(s)", "Models supported", "Microsoft Corporation", "Product Name (Driver)"})
        EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
}

// The interval is 1000 divided by the whole part of 0.9 times the setting: 10 gives 9 and so 111
// ms, 20 gives 18 and so 55 ms. Setting 31 does not follow this, as 27 would give 37 ms and not
// 33. Where the whole part is 0 the result is 400 ms, which avoids a division by zero.
TEST_F(InputLibrary, KeyboardRepeatSettingsShowAsTheirInterval) {
    EXPECT_EQ(KeyboardRepeatMs(31), 33u);
    EXPECT_EQ(KeyboardRepeatMs(10), 111u);  // 1000 / 9
    EXPECT_EQ(KeyboardRepeatMs(0), 400u);
    EXPECT_EQ(KeyboardRepeatMs(1), 400u);   // 0.9 has no integer part to divide by
    EXPECT_EQ(KeyboardRepeatMs(20), 55u);   // 1000 / 18
}

TEST_F(InputLibrary, TheInventoryShowsTheMachinesOwnRepeatSetting) {
    use_machine_lines("name Settings\nprocessors 1\nmemory 16M\nstructure 1\n  string 5 \"Desk\"\nend\n"
             "keyboard \"AT Keyboard\" speed=10 delay=3 function-keys=6\n");
    identify();
    const std::string page = inventory();
    // Speed 10 gives 1000 / 9 = 111 ms. Delay 3 is the fourth step of 250 ms, hence 1000 ms, and
    // function key type 6 stands for 24 keys.
    EXPECT_NE(page.find("111 ms"), std::string::npos) << page;
    EXPECT_NE(page.find("1000 ms"), std::string::npos) << page;
    EXPECT_NE(page.find("24"), std::string::npos) << page;
}

TEST_F(InputLibrary, ANotebookGetsOneMouseForEachAuxiliaryPortThatAnswers) {
    // Type byte 0x89 is 9, a laptop, once the lock bit 0x80 is masked off; without that step the
    // machine would not count as a notebook.
    use_machine_lines("name Notebook\nprocessors 1\nmemory 16M\n"
             "structure 1\n  string 5 \"VS-N1\"\nend\n"
             "structure 3\n  byte 5 0x89\nend\n"  // a laptop, the lock bit set
             "keyboard \"AT Keyboard\"\nmouse \"Touch Pad\" port=1\nmouse \"Stick\" port=2\n");
    identify();
    using Pair = std::pair<std::string, std::string>;
    const auto all = titles();
    // Stops the case before the indexing below if a mouse is missing.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], (Pair{"Mouse 1", std::string("Stick (PS/2) 1")}));  // the last mouse of the class names them
    EXPECT_EQ(all[1], (Pair{"Mouse 2", std::string("Stick (PS/2) 2")}));
    EXPECT_EQ(dynamic_cast<MouseDevice*>(devices()[0])->GetPs2Port(), 1);
    EXPECT_EQ(dynamic_cast<MouseDevice*>(devices()[1])->GetPs2Port(), 2);
}

// Discovery must cope with finding no USB device, no mouse and no game port: only the keyboard
// remains, and the port count is written as 0 and not left out.
TEST_F(InputLibrary, AMachineWithoutUsbDevicesIsIdentifiedWithFactoryPrompts) {
    use_machine_lines("name Plain\nprocessors 1\nmemory 16M\nstructure 1\n  string 5 \"Desk\"\nend\n"
             "keyboard \"AT Keyboard\"\n");
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    identify();
    EXPECT_EQ(titles().size(), 1u);
    EXPECT_EQ(cfg("Game Port", "Number Of Ports"), "0");
}

TEST_F(InputLibrary, OnNt4TheKeyboardIsNamedByItsType) {
    use_machine_lines("name Nt4\nprocessors 1\nmemory 16M\nkeyboard \"AT Keyboard\" type=4\n");
    // The profile changes before identification, because on NT 4 the registry lookups find nothing
    // and the name has to come from the keyboard's type number, here 4.
    plat::set_os_profile(plat::OsProfile::Nt4);
    identify();
    ASSERT_EQ(titles().size(), 1u);
    EXPECT_EQ(titles()[0].second, "(101- or 102-key)IBM enhanced/compatible");
}

TEST_F(InputLibrary, TheErrorTableGivesTheFirstRecordOfEachKeyTriple) {
    use_machine("reference");
    identify();
    // The probe is built directly on the first device and never registered with it; looking up an
    // error needs no launched test.
    ProbeTest probe(IDS_KEYPRESS_TEST, TestKeywordId(IDS_KEYPRESS_TEST), 0, devices()[0]);
    const struct {
        uint16_t key2, key3;
        int32_t number;
        uint16_t description, action;
    } cases[] = {{11, 23, 32031, 2440, 2601}, {3, 31, 72004, 2119, 2120}, {17, 30, 32050, 2449, 2603},
                 {15, 5, 32052, 2405, 2601}, {14, 28, 72026, 2447, 2600}};
    for (const auto& c : cases) {
        ErrorDescriptionEntry entry{};
        ASSERT_EQ(probe.FindErrorDescription(&entry, kInputErrorFamily, c.key2, c.key3), 0) << c.key2 << "," << c.key3;
        // The unary plus makes a temporary copy, so the macro binds its reference to that and not
        // to the field.
        EXPECT_EQ(+entry.errorNumber, c.number);
        EXPECT_EQ(+entry.descriptionId, c.description);
        EXPECT_EQ(+entry.actionId, c.action);
    }
    ErrorDescriptionEntry entry{};
    // A return of 0 means found and 1 means that no record matches, here because of the family
    // alone.
    EXPECT_EQ(probe.FindErrorDescription(&entry, 1, 11, 23), 1);  // family 1 is not this module's
    for (uint32_t id : {2600u, 2601u, 2602u}) EXPECT_EQ(module_string(id), "") << id;
    EXPECT_EQ(module_string(2120), "Remove the USB Mouse");
}

TEST_F(InputLibrary, LockKeysArePressedOnlyWhenTheStateDiffers) {
    use_machine("reference");
    identify();
    KeyboardDevice* keyboard = nullptr;
    // The reference machine also has a USB keyboard, so the PS/2 one is picked by its description.
    for (InputDevice* d : devices())
        if (description_of(d) == kPs2Keyboard) keyboard = dynamic_cast<KeyboardDevice*>(d);
    ASSERT_NE(keyboard, nullptr);
    keyboard->SetNumLock(false);
    // Num Lock is already off, so asking for off must not press the key: a press toggles the state
    // and would turn it on.
    EXPECT_TRUE(sim_->sim_input().presses().empty());
    keyboard->SetNumLock(true);
    keyboard->SetCapsLock(true);
    keyboard->SetCapsLock(true);
    keyboard->SetScrollLock(false);
    // Four calls give two presses, 0x90 for Num Lock and 0x14 for Caps Lock. The second Caps Lock
    // call and the Scroll Lock call find the state they want.
    EXPECT_EQ(sim_->sim_input().presses(), (std::vector<uint8_t>{0x90, 0x14}));
    // The BIOS keyboard flags hold Scroll Lock in 0x10, Num Lock in 0x20 and Caps Lock in 0x40, so
    // 0x60 means Num and Caps are on; 0x40 remains after Num Lock is released.
    EXPECT_EQ(Zvx_PeekWord(0x40, 0x17) & 0x70, 0x60);
    keyboard->SetNumLock(false);
    EXPECT_EQ(Zvx_PeekWord(0x40, 0x17) & 0x70, 0x40);
}

}  // namespace

namespace {

using namespace inputtest;

// Builds registry device entries one by one, so a case can include malformed ones that a machine
// description would not produce.
class InputLookup : public InputFixture {
protected:
    // A device instance with a resource list under its Control key.
    static void instance(const std::string& path, const std::vector<std::pair<std::string, std::string>>& texts,
                         uint32_t guidType = plat::kRegSz) {
        plat::HKey key = 0;
        const std::string full = "System\\CurrentControlSet\\Enum\\" + path;
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, full.c_str(), &key), 0u);
        for (const auto& [name, value] : texts) {
            // Only the class value takes the caller's type, which lets a case store it as
            // something other than text.
            const uint32_t type = name == "ClassGUID" ? guidType : plat::kRegSz;
            // The size includes the terminating null, as registry text expects.
            plat::reg_set_value(key, name.c_str(), type, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        }
        // Closed before the same variable takes the handle of the Control key.
        plat::reg_close_key(key);
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, (full + "\\Control").c_str(), &key), 0u);
        const uint8_t empty[4] = {};
        plat::reg_set_value(key, "AllocConfig", plat::kRegResourceList, empty, sizeof empty);
        plat::reg_close_key(key);
    }
};

TEST_F(InputLookup, KeyboardNamesSkipHidDevicesAndOddEntries) {
    use_machine_lines("name Plain\nprocessors 1\nmemory 16M\n");
    make_library();
    const std::string guid = "{4D36E96B-E325-11CE-BFC1-08002BE10318}";
    // The only entry that qualifies; its description comes back with the port type appended.
    instance("ACPI\\PNP0303\\1", {{"ClassGUID", guid}, {"DeviceDesc", "Plain Keyboard"}, {"Service", "i8042prt"}});
    instance("HID\\VID_1\\1", {{"ClassGUID", guid}, {"DeviceDesc", "HID Keyboard Device"}, {"Service", "kbdhid"}});
    instance("ODD\\1", {{"ClassGUID", guid}, {"DeviceDesc", std::string(600, 'K')}});  // longer than a value buffer
    instance("ODD\\2", {{"ClassGUID", "x"}, {"DeviceDesc", "Keyboard of a DWORD class"}}, plat::kRegDword);
    instance("ODD\\3", {{"DeviceDesc", "Keyboard without a class"}});
    char name[inputdl::kNameSize] = "unchanged";
    FindKeyboardName(*library_, name);
    // A description longer than a value buffer reads as none.
    EXPECT_STREQ(name, "Plain Keyboard (PS/2)");
    // With no mouse entry in the registry the lookup must leave the caller's buffer alone, which
    // the preset text makes visible.
    char mouse[inputdl::kNameSize] = "unchanged";
    FindMouseName(*library_, mouse);
    EXPECT_STREQ(mouse, "unchanged");
}

// The reference machine does have these devices, so the untouched name and the base of 0 are due
// to the system profile.
TEST_F(InputLookup, OnNt4EveryQueryFindsNothing) {
    use_machine("reference");
    plat::set_os_profile(plat::OsProfile::Nt4);
    make_library();
    char name[inputdl::kNameSize] = "";
    FindKeyboardName(*library_, name);
    FindMouseName(*library_, name);
    FindGamePortName(*library_, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(FindGamePortBase(*library_), 0);
}

}  // namespace
