// The input devices of the host (the kernel's list, the USB tree of sysfs)
// and of a simulated PC, and the system's input functions over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/hardware.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

// As a QEMU PC lists its devices: the PS/2 keyboard and mouse, a power
// button (no keyboard: it does not repeat), a USB keyboard, and entries cut
// short or without a name.
constexpr const char* kDevices =
    "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
    "N: Name=\"AT Translated Set 2 keyboard\"\n"
    "P: Phys=isa0060/serio0/input0\n"
    "S: Sysfs=/devices/platform/i8042/serio0/input/input1\n"
    "U: Uniq=\n"
    "H: Handlers=sysrq kbd event1 leds \n"
    "B: PROP=0\n"
    "B: EV=120013\n"
    "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
    "\n"
    "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
    "N: Name=\"Power Button\"\n"
    "P: Phys=LNXPWRBN/button/input0\n"
    "H: Handlers=kbd event0 \n"
    "B: EV=3\n"
    "\n"
    "I: Bus=0011 Vendor=0002 Product=0006 Version=0000\n"
    "N: Name=\"ImExPS/2 Generic Explorer Mouse\"\n"
    "P: Phys=isa0060/serio1/input0\n"
    "H: Handlers=mouse0 event2 \n"
    "B: EV=7\n"
    "\n"
    "I: Bus=0003 Vendor=0627 Product=0001 Version=0111\n"
    "N: Name=\"QEMU QEMU USB Keyboard\"\n"
    "P: Phys=usb-0000:00:04.0-1/input0\n"
    "H: Handlers=sysrq kbd leds event4\n"
    "B: EV=120013\n"
    "\n"
    "I: Bus=0003 Vendor=zzzz\n"
    "H: Handlers=js0\n"
    "\n"
    "N: Name=\"unterminated\n"
    "H: Handlers=js0 event9";

// Entries are split at blank lines and keep their order. The Vendor=zzzz entry has no N: line and
// is dropped, so six blocks give five devices. The last block shows that a name without its
// closing quote runs to the end of its line, and that an H: line without a newline at the end of
// the text still counts.
TEST(HostInput, TheKernelsListGivesKindsNamesDriversAndIds) {
    const auto list = plat::parse_input_devices(kDevices);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].kind, plat::InputKind::Keyboard);
    EXPECT_EQ(list[0].name, "AT Translated Set 2 keyboard");
    // The driver is worked out from the entry, which has no field for it: the PS/2 keyboard on bus
    // 0011 gives i8042, the USB one on bus 0003 gives usbhid.
    EXPECT_EQ(list[0].driver, "i8042");
    EXPECT_EQ(list[0].event, "event1");
    // Its handlers include kbd, so handlers alone cannot tell a keyboard. The EV mask is
    // hexadecimal: 120013 has bit 20 (key repeat) set, while the button's 3 has only bits 0 and 1.
    EXPECT_EQ(list[1].kind, plat::InputKind::Other);  // the power button
    EXPECT_EQ(list[2].kind, plat::InputKind::Mouse);
    EXPECT_EQ(list[2].bus, plat::kInputBusI8042);
    EXPECT_EQ(list[3].kind, plat::InputKind::Keyboard);
    EXPECT_EQ(list[3].driver, "usbhid");
    EXPECT_EQ(list[3].vendor, 0x0627);
    EXPECT_EQ(list[3].product, 0x0001);
    EXPECT_EQ(list[4].name, "unterminated");
    EXPECT_EQ(list[4].kind, plat::InputKind::Joystick);
    EXPECT_TRUE(plat::parse_input_devices("").empty());
    // Lines without a known key, or with a key and nothing after it, must not make an empty
    // device.
    EXPECT_TRUE(plat::parse_input_devices("garbage\n\n:::\nI:\n").empty());
}

// Lays out a small sysfs tree in the test's own folder, with the links a kernel would make, so
// that the backend can be pointed at it instead of the real one. A test calls controller() first
// and hangs devices below the hub folder it returns.
class HostUsb : public vsltest::IsolatedTest {
protected:
    fs::path sys() { return fs::path(dir()) / "sys"; }
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // A controller at 0000:00:04.0 with its root hub usb1.
    fs::path controller(const std::string& driver, const std::string& speed, int ports) {
        // The PCI address is fixed, and making a link that exists throws, so a test can call this
        // once.
        const fs::path pci = sys() / "devices/pci0000:00/0000:00:04.0";
        fs::create_directories(sys() / "bus/pci/drivers" / driver);
        fs::create_directories(pci);
        // The driver is known by the name of the folder this link leads to, so that folder is made
        // before the link.
        fs::create_symlink(sys() / "bus/pci/drivers" / driver, pci / "driver");
        write(pci / "usb1/speed", speed + "\n");
        // The hub's port count sets the size of the port list: with 2 ports and one device, the
        // second entry is there but empty.
        write(pci / "usb1/maxchild", std::to_string(ports) + "\n");
        fs::create_directories(sys() / "bus/usb/devices");
        fs::create_directory_symlink(pci / "usb1", sys() / "bus/usb/devices/usb1");
        return pci / "usb1";
    }
    // The name carries the port: 1-1 is the first port of bus 1 and appears as ports[0]. The
    // descriptors are written as raw bytes, the other attributes as text lines like those of
    // sysfs.
    void device(const fs::path& hub, const std::string& name, const std::string& descriptors, const std::string& driver) {
        const fs::path d = hub / name;
        write(d / "descriptors", descriptors);
        write(d / "devnum", "2\n");
        write(d / "speed", "12\n");
        write(d / "product", "QEMU USB Keyboard\n");
        fs::create_directories(sys() / "bus/usb/drivers" / driver);
        // USB drivers such as usbhid bind to an interface, not to the whole device, so the driver
        // link lies in the folder of configuration 1, interface 0.
        fs::create_directories(d / (name + ":1.0"));
        fs::create_symlink(sys() / "bus/usb/drivers" / driver, d / (name + ":1.0") / "driver");
        fs::create_directory_symlink(d, sys() / "bus/usb/devices" / name);
    }
    std::unique_ptr<plat::InputBackend> backend() {
        // The three roots stand for /proc, /sys and /dev. None has to exist; a test makes just the
        // parts it needs.
        return plat::make_host_input({(fs::path(dir()) / "proc").string(), sys().string(), (fs::path(dir()) / "dev").string()});
    }
};

// Takes ints so that values above 127, such as 0xA0, can be listed without a narrowing error. Zero
// bytes are kept, since they are appended one at a time and not read as a C string.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST_F(HostUsb, TheTreeOfSysfsWithEachDevicesDescriptors) {
    const fs::path root = controller("ehci-pci", "480", 2);
    // Numbers in a descriptor have the low byte first: 0x27, 6 is the vendor 0x0627. The first
    // byte, 18, is the descriptor's own length.
    const std::string device_descriptor = bytes({18, 1, 0, 2, 0, 0, 0, 8, 0x27, 6, 1, 0, 0, 0, 1, 2, 0, 1});
    // The total length, 34, covers the configuration and what follows it: 9 bytes of
    // configuration, 9 of interface, 9 of HID and 7 of endpoint. In sysfs it comes directly after
    // the device descriptor in the same file, so the reader has to cut the two apart at byte 18.
    const std::string config = bytes({9, 2, 34, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 1, 1, 0,
                                      9, 0x21, 0x11, 1, 0, 1, 0x22, 63, 0, 7, 5, 0x81, 3, 8, 0, 10});
    device(root, "1-1", device_descriptor + config, "usbhid");
    // The ids belong to the PCI device, one folder above the root hub that controller() returned.
    write(root.parent_path() / "vendor", "0x8086\n");
    write(root.parent_path() / "device", "0x24cd\n");
    const auto controllers = backend()->usb_controllers();
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].description, "Standard Enhanced PCI to USB Host Controller");
    EXPECT_TRUE(controllers[0].usb2);
    EXPECT_EQ(controllers[0].pci_vendor, 0x8086);
    EXPECT_EQ(controllers[0].pci_device, 0x24CD);
    ASSERT_EQ(controllers[0].ports.size(), 2u);
    ASSERT_TRUE(controllers[0].ports[0]);
    EXPECT_FALSE(controllers[0].ports[1]);
    // Valid only because the port was asserted to be filled; a plain EXPECT there would go on and
    // read an empty port.
    const plat::UsbNode& n = *controllers[0].ports[0];
    EXPECT_EQ(n.description, "USB Human Interface Device");
    EXPECT_EQ(n.device_descriptor.size(), 18u);
    EXPECT_EQ(n.configuration.size(), 34u);
    EXPECT_EQ(n.address, 2);
    EXPECT_EQ(n.speed, 1);
    EXPECT_FALSE(n.hub);
}

TEST_F(HostUsb, EachDeviceHasTheSpeedSysfsReports) {
    const fs::path root = controller("xhci_hcd", "480", 4);
    // The index of each text is the speed code expected for it: 1.5 gives 0, 12 gives 1, 480 gives
    // 2 and 5000 gives 3.
    const char* speeds[] = {"1.5", "12", "480", "5000"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "1-" + std::to_string(i + 1);
        device(root, name, bytes({18, 1, 0, 2, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "usbhid");
        // Replaces the 12 that device() wrote; opening the stream truncates the file.
        write(root / name / "speed", std::string(speeds[i]) + "\n");
    }
    const auto controllers = backend()->usb_controllers();
    ASSERT_EQ(controllers.size(), 1u);
    ASSERT_EQ(controllers[0].ports.size(), 4u);
    for (uint8_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(controllers[0].ports[i]) << speeds[i];
        EXPECT_EQ(controllers[0].ports[i]->speed, i) << speeds[i];
    }
}

TEST_F(HostUsb, DescriptorsShorterThanTheyClaimAreKeptAsFarAsTheyGo) {
    const fs::path root = controller("uhci_hcd", "12", 1);
    // The configuration claims 200 bytes and holds 12; a device descriptor
    // alone; nothing at all.
    device(root, "1-1", bytes({18, 1, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 2, 200, 0, 1, 1, 0, 0, 50, 9, 4, 0}),
           "usbhid");
    auto controllers = backend()->usb_controllers();
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].description, "Standard Universal PCI to USB Host Controller");
    EXPECT_FALSE(controllers[0].usb2);
    ASSERT_TRUE(controllers[0].ports[0]);
    // 30 bytes in the file less the 18 of the device descriptor leave 12, and that is the size
    // reported, not the 200 claimed.
    EXPECT_EQ(controllers[0].ports[0]->configuration.size(), 12u);
    // Now the file ends after 2 of the 18 bytes. A device descriptor is taken whole or not at all,
    // so both parts are empty, but the device keeps its place in the port.
    write(root / "1-1/descriptors", bytes({18, 1}));
    controllers = backend()->usb_controllers();
    EXPECT_TRUE(controllers[0].ports[0]->device_descriptor.empty());
    EXPECT_TRUE(controllers[0].ports[0]->configuration.empty());
}

TEST_F(HostUsb, NoSysfsNoControllers) {
    // No tree has been made yet. One backend serves the whole test, which shows that it looks at
    // the files on each lid query and not just when it is made.
    auto b = backend();
    EXPECT_TRUE(b->usb_controllers().empty());
    EXPECT_TRUE(b->devices().empty());
    // Starts as false so that the true expected at the end can only have come from the lid's state
    // file.
    bool closed = false;
    EXPECT_FALSE(b->lid_closed(&closed));
    write(fs::path(dir()) / "proc/acpi/button/lid/LID0/state", "state:      closed\n");
    // A node that is no evdev device has no lid switch: ACPI's answers.
    write(fs::path(dir()) / "dev/input/event0", "");
    EXPECT_TRUE(b->lid_closed(&closed));
    EXPECT_TRUE(closed);
}

TEST(HostInput, AKeyPressReachesNoSessionWithoutTheWriteSetting) {
    // The environment of the test run may carry the setting, so it is cleared before the backend
    // is asked.
    unsetenv("VSLDIAG_ALLOW_HW_WRITES");
    auto b = plat::make_host_input({"/nonexistent", "/nonexistent", "/nonexistent"});
    // 0x90 is the virtual key of Num Lock and 0x45 its scan code; the refusal shows in the return
    // value.
    EXPECT_FALSE(b->key_press(0x90, 0x45));
}

TEST(SimInput, TheSystemsInputFunctionsAnswerFromTheMachine) {
    std::string error;
    auto m = plat::make_machine("sim:reference", &error);
    ASSERT_TRUE(m) << error;
    // The machine is handed over to a process-wide slot, and the free functions below answer from
    // it. It has to be in place before the first of them is called.
    plat::install_machine(std::move(m));
    EXPECT_EQ(plat::get_system_metrics_input(plat::kSmMousePresent), 1);
    EXPECT_EQ(plat::get_system_metrics_input(plat::kSmSwapButton), 0);
    EXPECT_EQ(plat::get_keyboard_type(0), 4);
    // Type 2 asks for the number of function keys, type 0 for the kind of keyboard.
    EXPECT_EQ(plat::get_keyboard_type(2), 12);
    uint32_t speed = 0;
    EXPECT_TRUE(plat::get_keyboard_speed(&speed));
    EXPECT_EQ(speed, 31u);
    EXPECT_EQ(plat::joy_get_num_devs(), 1u);
    plat::JoyCaps caps;
    EXPECT_EQ(plat::joy_get_dev_caps(0, &caps), plat::kJoyErrNoError);
    EXPECT_STREQ(caps.szPname, "Gameport Joystick");
    // Ids count from 0, so with one joystick the id 1 is already out of range.
    EXPECT_EQ(plat::joy_get_dev_caps(1, &caps), plat::kJoyErrParams);
    // A key-up alone is no press; a down and up of the same key is one.
    plat::keybd_event(0x90, 0x45, plat::kKeyEventKeyUp);
    plat::keybd_event(0x90, 0x45, 0);
    plat::keybd_event(0x90, 0x45, plat::kKeyEventKeyUp);
    uint8_t locks = 0;
    ASSERT_TRUE(plat::input_backend()->lock_state(&locks));
    // If the lone key-up had counted as a press too, Num Lock would have been switched twice and
    // the result would be 0.
    EXPECT_EQ(locks, plat::kLockNum);
    // Takes the machine out again, so that later tests in this process do not see its devices.
    plat::install_machine(nullptr);
}

TEST(SimInput, ACapturedJoystickReportsToItsWindowAndTheCursorStaysOnTheScreen) {
    std::string error;
    auto m = plat::make_machine("sim:reference", &error);
    ASSERT_TRUE(m) << error;
    plat::install_machine(std::move(m));
    // Time stands still until advance() is called, so the joystick's readings come exactly when
    // the test wants them. The test keeps its own pointer to move the clock it has installed.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    std::vector<plat::WindowMessage> got;
    // The callback holds a reference to the message list, so the list is declared before the
    // window and the window is destroyed while the list still lives.
    const plat::Window w = plat::create_window([&](const plat::WindowMessage& msg) {
        got.push_back(msg);
        return 0;
    });
    EXPECT_EQ(plat::joy_set_capture(w, 1, 0, true), plat::kJoyErrParams);  // no second joystick
    // The last argument asks for messages only when the stick has moved, which is why three
    // periods bring a single message.
    ASSERT_EQ(plat::joy_set_capture(w, 0, 0, true), plat::kJoyErrNoError);
    // A captured joystick is refused even to the window that already holds it; it has to be
    // released first.
    EXPECT_EQ(plat::joy_set_capture(w, 0, 0, true), plat::kJoyErrNoCanDo);
    // Each period: the first reading is a move, an unchanged stick then none.
    for (int period = 0; period < 3; ++period) {
        clock->advance(10);
        plat::pump_messages();
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, plat::kMmJoy1Move);
    // The position is packed with x in the low half and y in the high half. A centred stick reads
    // 32767 on both, which makes 0x7FFF7FFF.
    EXPECT_EQ(uint32_t(got[0].lparam), 32767u << 16 | 32767u);
    EXPECT_EQ(plat::joy_release_capture(0), plat::kJoyErrNoError);
    // A further period after the release must add nothing to the one message already received.
    clock->advance(10);
    plat::pump_messages();
    EXPECT_EQ(got.size(), 1u);
    plat::destroy_window(w);

    int32_t x = -1, y = -1;
    // A point outside the screen is no error: it is moved to the nearest edge, here -5 to column 0
    // and 100000 to the last row, the screen height less one.
    ASSERT_TRUE(plat::set_cursor_pos(-5, 100000));
    ASSERT_TRUE(plat::get_cursor_pos(&x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, plat::system_metric(1) - 1);
    plat::set_clock(nullptr);
    plat::install_machine(nullptr);
}

}  // namespace

// Nobody to answer: a window that waits for the operator is closed at once,
// whether it takes the keyboard or asks for the operator outright; with an
// operator it stays and holds the focus.
TEST(OperatorWindows, WithoutAnOperatorAWaitingWindowClosesAtOnce) {
    // The window's procedure answers 0 to whatever it gets, so a window can disappear here only
    // through the operator rule.
    auto make = [] { return plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, {}); };
    plat::set_operator_present(false);
    const plat::Window keys = make(), clicks = make();
    plat::set_keyboard_focus(keys);
    EXPECT_FALSE(plat::is_window(keys));
    EXPECT_FALSE(plat::await_operator(clicks));
    EXPECT_FALSE(plat::is_window(clicks));
    plat::set_operator_present(true);
    const plat::Window answered = make();
    // Setting the focus returns the window that had it before. That one is kept to be put back,
    // and the second call returning the answered window proves that it really held the focus.
    const plat::Window before = plat::set_keyboard_focus(answered);
    EXPECT_TRUE(plat::is_window(answered));
    EXPECT_TRUE(plat::await_operator(answered));
    EXPECT_EQ(plat::set_keyboard_focus(before), answered);
    plat::destroy_window(answered);
}
