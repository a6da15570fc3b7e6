// USB identification on simulated machines: the controllers, the hub walk's
// settings, items and node texts, and the floppy and Bluetooth devices.
#include <sstream>

#include "usb_fixture.h"
#include "usb_host_controller.h"

namespace usbtest {
namespace {

// No usb2=yes here, unlike the fixture's kEhci, so on xp the same identification titles this one
// without "(2.0)" and files it under "USB". It also has two ports, not four.
constexpr const char* kUhci = "usb-controller \"Standard Universal PCI to USB Host Controller\" ports=2\n";

class UsbLibraryTest : public UsbFixture {};

TEST_F(UsbLibraryTest, NoControllerRegistersNothing) {
    // The machine still has the fixture's memory line, and identify() expects success, so finding
    // no controller must not count as a failed identification.
    use_machine("");
    identify();
    EXPECT_TRUE(devices().empty());
    // setting() gives "" for a missing key as well as an empty one, so this holds whether or not
    // the key was written.
    EXPECT_EQ(setting("General", "Parent"), "");
}

TEST_F(UsbLibraryTest, ControllerTitlesByWindowsVersion) {
    struct Case {
        const char* os;
        const char* machine;
        std::vector<std::string> titles;
        const char* section;
    } cases[] = {
        {"xp", kEhci, {"USB Controller (2.0) 1"}, "USB 2.0"},
        {"xp", kUhci, {"USB Controller1"}, "USB"},
        {"2000", kEhci, {"USB Controller (2.0) 1"}, "USB 2.0"},  // once, though reached both ways
        {"98", kEhci, {"USB Controller1"}, "USB"},
        {"nt4", kEhci, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + c.machine);
        // The variable is set before the reset, and both come before the machine is built and
        // identified, so the whole case runs as one system.
        setenv("VSLDIAG_OS", c.os, 1);
        plat::reset_os_profile();
        // A fatal assertion inside a helper returns only from that helper; the macro ends the test
        // too, so no case goes on with a half-built machine.
        ASSERT_NO_FATAL_FAILURE(use_machine(c.machine));
        ASSERT_NO_FATAL_FAILURE(identify());
        std::vector<std::string> titles;
        for (USBDevice* d : devices()) titles.push_back(title_of(d));
        EXPECT_EQ(titles, c.titles);
        // The nt4 row expects no device and names no section, so there is no controller number to
        // look up.
        if (!c.titles.empty()) EXPECT_EQ(cfg(c.section, "USB Controller Number"), "1");
    }
    unsetenv("VSLDIAG_OS");
}

// The interface's members are the controllers, each path named by its PCI
// function's ids.
TEST_F(UsbLibraryTest, ControllerInterfacePathsCarryThePciIds) {
    use_machine("usb-controller \"Standard Enhanced PCI to USB Host Controller\" usb2=yes pci=8086:24cd\n" +
                std::string(kUhci));
    // The ids come from pci=8086:24cd, written in capitals. The second controller's line gives no
    // pci, so its ids read 0000, and the middle number of "3&1&0" is its index.
    EXPECT_EQ(USBHostController::InterfacePath(0), "PCI#VEN_8086&DEV_24CD#3&0&0#{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}");
    EXPECT_EQ(USBHostController::InterfacePath(1), "PCI#VEN_0000&DEV_0000#3&1&0#{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}");
    // Two controllers make 0 and 1 the valid members; an index past the last gives an empty path.
    EXPECT_EQ(USBHostController::InterfacePath(2), "");
}

TEST_F(UsbLibraryTest, HubWalkClassifiesTheDevices) {
    // In "0:2" the controller counts from 0 and the port from 1. Port 1 of the four is left empty
    // on purpose, for the "Device Not Connected" check below.
    use_machine(std::string(kEhci) +
                "usb-device 0:2 \"USB Composite Device\" vendor=0x1D5A product=0x0801 interfaces=keyboard,mouse\n"
                "usb-device 0:3 \"USB FDD\" vendor=0x0409 product=0x0040 interfaces=floppy\n"
                "usb-device 0:4 \"USB Test Board\" vendor=0x04B4 product=0x0100 interfaces=board\n");
    identify();
    // One composite device gives two entries on its port. The configuration text runs them
    // together with their numbers, while the port's description joins them with " & " and has
    // none.
    EXPECT_EQ(cfg("USB", "USBDevice2Controller1"), "USB Keyboard1USB Mouse1 on Port2");
    EXPECT_EQ(setting("Ports", "Description2"), "USB Keyboard & USB Mouse");
    EXPECT_EQ(setting("Ports", "VendorId3"), "0409");
    EXPECT_EQ(setting("General", "Floppy"), "1");
    EXPECT_EQ(cfg("USB", "USBDevice4Controller1"), "VASTEL USB Test Board1 on Port4");
    EXPECT_EQ(setting("RootHub", "Description"), "Root Hub 2.0");
    EXPECT_EQ(setting("Ports", "Description1"), "Device Not Connected");
    // [General] Floppy, and a port description naming a floppy: a section
    // of VN_REM.INI each, so a remote list can name either.
    std::vector<std::string> floppies;
    // Only one floppy is attached, at port 3, yet two USBFloppy devices are expected, each with
    // its own number in title and keyword.
    for (USBDevice* d : devices())
        if (dynamic_cast<USBFloppy*>(d)) floppies.push_back(title_of(d) + " " + d->GetKeyword());
    EXPECT_EQ(floppies, (std::vector<std::string>{"USB Floppy1 USBFlpy1", "USB Floppy2 USBFlpy2"}));
}

// Each device at its own speed, a low-speed one on a USB 2.0 controller too,
// and its vendor by the maker's rows, then the system's list.
TEST_F(UsbLibraryTest, TheTreeShowsEachDevicesOwnSpeedAndItsVendorsName) {
    // The lists last as long as this object, so it is named and outlives both identify() and
    // inventory(). 1d5b is listed here under another name to show that the maker's own row wins.
    const vsltest::ScopedIdLists lists(dir() + "/ids", "", "0627  Adomax Technology Co., Ltd\n1d5b  Smartronix, Inc.\n");
    use_machine(std::string(kEhci) +
                "usb-device 0:1 \"USB Human Interface Device\" vendor=0x0627 product=0x0001 interfaces=mouse speed=low\n"
                "usb-device 0:2 \"USB Mass Storage Device\" vendor=0x46F4 product=0x0001 interfaces=storage speed=high\n"
                "usb-device 0:3 \"Board\" vendor=0x1D5B product=0x0100 interfaces=board\n");
    identify();
    std::vector<std::string> speeds, vendors;
    std::istringstream page(inventory(3));
    for (std::string line; std::getline(page, line);) {
        // getline cuts at the line feed only; a carriage return left behind would spoil the
        // comparison of the line's last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("Device Bus Speed") != std::string::npos) speeds.push_back(line.substr(line.rfind(' ') + 1));
        // The text is kept from "0x" on, so each line containing "Vendor" has to hold an id:
        // substr throws when find comes back with nothing.
        if (line.find("Vendor") != std::string::npos) vendors.push_back(line.substr(line.find("0x")));
    }
    // The board's line names no speed and shows as Full, although it hangs on the USB 2.0
    // controller.
    EXPECT_EQ(speeds, (std::vector<std::string>{"Low", "High", "Full"}));
    EXPECT_EQ(vendors, (std::vector<std::string>{"0x0627 (Adomax Technology Co., Ltd)", "0x46F4 (Unknown)",
                                                 "0x1D5B (Vastel Diagnostics)"}));
}

TEST_F(UsbLibraryTest, PortThatDoesNotEnumerateKeepsAnEmptyText) {
    use_machine(std::string(kEhci) + "usb-device 0:3 \"USB Human Interface Device\" interfaces=mouse enumerates=no\n");
    identify();
    // Port 3 has something attached that does not enumerate, so its text must differ from that of
    // port 4, which is truly empty.
    EXPECT_EQ(setting("Ports", "Description3"), "");
    EXPECT_EQ(setting("Ports", "Description4"), "Device Not Connected");
}

TEST_F(UsbLibraryTest, NumberOfPortsStaysOverIdentifications) {
    use_machine(std::string(kUhci) + "usb-device 0:1 \"USB Human Interface Device\" interfaces=mouse speed=low\n");
    // The second round identifies the same two-port machine again; a count that was added to
    // instead of set would read 4.
    for (int i = 0; i < 2; ++i) {
        identify();
        EXPECT_EQ(cfg("USB", "Number Of Ports"), "2");
    }
}

TEST_F(UsbLibraryTest, RadiosOfTheWalkAreBluetoothDevices) {
    use_machine(std::string(kUhci) + "usb-device 0:2 \"Generic Radio\" interfaces=bluetooth in-range=2\n");
    identify();
    std::vector<std::string> radios;
    for (USBDevice* d : devices())
        if (dynamic_cast<BluetoothDevice*>(d)) radios.push_back(description_of(d));
    // The description is the fixed word, not the "Generic Radio" of the machine's line; the number
    // appears only in the configuration entry.
    EXPECT_EQ(radios, std::vector<std::string>{"Bluetooth"});
    EXPECT_EQ(cfg("Bluetooth", "Bluetooth Device"), "Bluetooth1");
}

TEST_F(UsbLibraryTest, TwoRadiosHaveAKeywordAndTitleEach) {
    use_machine(std::string(kUhci) + "usb-device 0:1 \"Generic Radio\" interfaces=bluetooth\n" +
                "usb-device 0:2 \"Generic Radio\" interfaces=bluetooth\n");
    identify();
    std::vector<std::string> radios;
    for (USBDevice* d : devices())
        if (dynamic_cast<BluetoothDevice*>(d)) radios.push_back(title_of(d) + " " + d->GetKeyword());
    EXPECT_EQ(radios, (std::vector<std::string>{"Bluetooth 1 Btooth1", "Bluetooth 2 Btooth2"}));
}

}  // namespace
}  // namespace usbtest
