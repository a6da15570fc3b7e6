// The USB host controller access over the simulated USB tree: the walk list
// below the root hub, the HID names of boot interfaces, and configuration
// descriptors that are odd or short.
#include "input_fixture.h"
#include "input_usb_hid_names.h"
#include "usb_host_controller.h"

namespace {

using namespace inputtest;

// The input module's walk: the walk list and the HID names it fills.
struct HidWalk {
    UsbHidNames hid;
    USBHostController usb{&hid};
};

class Usb : public InputFixture {
protected:
    std::unique_ptr<HidWalk> walk(uint8_t index = 0) {
        auto w = std::make_unique<HidWalk>();
        USBHostController& usb = w->usb;
        const plat::Handle h = usb.Open(index);
        EXPECT_NE(h, plat::kInvalidHandle);
        if (h == plat::kInvalidHandle) return w;
        usb.Attach(h, index);
        EXPECT_TRUE(usb.WalkRootHub());
        usb.Close();
        return w;
    }
    void one_device(const std::string& line) {
        use_machine_lines("name Usb\nprocessors 1\nmemory 16M\n"
                 "usb-controller \"Standard Universal PCI to USB Host Controller\" ports=2\n" + line + "\n");
        make_library();
    }
};

TEST_F(Usb, TheWalkListsTheRootHubAndEveryPortDepthFirst) {
    use_machine("reference");
    make_library();
    const auto w = walk();
    const USBHostController& usb = w->usb;
    EXPECT_STREQ(usb.GetControllerDescription(), "Standard Enhanced PCI to USB Host Controller");
    EXPECT_NE(std::string(usb.GetRootHubNameText()).find("HUB20"), std::string::npos);
    // Root hub, port 1, port 2 (a hub), its four ports, root ports 3 and 4.
    ASSERT_EQ(usb.GetRecordCount(), 9);
    const UsbPortRecord& root = usb.GetRecord(0);
    EXPECT_STREQ(root.Name, "Root Hub 2.0");
    EXPECT_EQ(root.HubKind, 2u);
    EXPECT_EQ(root.HubInformation[6], 4);  // its port count
    const UsbPortRecord& composite = usb.GetRecord(1);
    EXPECT_EQ(composite.Present, 1);
    EXPECT_STREQ(composite.Name, "USB Composite Device");
    EXPECT_EQ(composite.Connection.DeviceDescriptor[8], 0x5A);  // vendor 1D5Ah
    EXPECT_EQ(composite.Connection.DeviceDescriptor[9], 0x1D);
    EXPECT_EQ(composite.ConfigDescriptor[1], 2);
    EXPECT_EQ(usb.GetRecord(2).IsHub, 1);
    EXPECT_EQ(usb.GetRecord(2).HubInformation[6], 4);
    EXPECT_STREQ(usb.GetRecord(3).Name, "USB Human Interface Device");
    EXPECT_EQ(usb.GetRecord(3).Connection.Speed, UsbConnectionInfo::kLowSpeed);
    EXPECT_EQ(usb.GetRecord(4).Present, 0);
    EXPECT_STREQ(w->hid.GetHidName(1, 0), "USB Keyboard & USB Mouse");
    EXPECT_STREQ(w->hid.GetHidName(3, 0), "USB Mouse");
    EXPECT_STREQ(w->hid.GetHidName(2, 0), "");

    USBHostController none;
    EXPECT_EQ(none.Open(1), plat::kInvalidHandle);
}

TEST_F(Usb, HidNamesFollowTheInterfacesOfTheConfiguration) {
    const struct {
        const char* interfaces;
        const char* name;
    } cases[] = {
        {"mouse,keyboard", "USB Mouse & USB Keyboard"},
        {"keyboard", "USB Keyboard"},
        {"keyboard,hid", "USB Keyboard"},  // a second interface that is no boot device
        {"hid", ""},                       // class 3, subclass 0
        {"storage,keyboard", ""},          // the first interface decides
        {"mouse,mouse", "USB Mouse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interfaces);
        one_device(std::string("usb-device 0:1 \"USB Composite Device\" interfaces=") + c.interfaces);
        const auto w = walk();
        EXPECT_STREQ(w->hid.GetHidName(1, 0), c.name);
        EXPECT_STREQ(w->usb.GetRecord(0).Name, "Root Hub");
        delete library_;
        library_ = nullptr;
    }
}

TEST_F(Usb, AConfigurationShorterThanItsLengthIsReadAsFarAsItGoes) {
    one_device("usb-device 0:2 \"USB Human Interface Device\" interfaces=keyboard short-configuration=yes");
    const auto w = walk();
    ASSERT_EQ(w->usb.GetRecordCount(), 3);
    EXPECT_EQ(w->usb.GetRecord(2).Present, 1);
    EXPECT_STREQ(w->hid.GetHidName(2, 0), "USB Keyboard");
}

TEST_F(Usb, TheHidNameWalkNeverReadsPastItsBytesNorLoops) {
    // Configuration, a keyboard interface, then descriptors as given.
    auto config = [](std::vector<uint8_t> tail) {
        std::vector<uint8_t> c = {9, 2, 0, 0, 2, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 1, 1, 0};
        c.insert(c.end(), tail.begin(), tail.end());
        return c;
    };
    const struct {
        std::vector<uint8_t> bytes;
        const char* name;
    } cases[] = {
        {config({9, 0x21, 0, 0, 0, 0, 0, 0, 0, 9, 4, 1, 0, 1, 3, 1, 2, 0}), "USB Keyboard & USB Mouse"},
        {config({9, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 4}), "USB Keyboard"},          // a descriptor of no length
        {config({9, 0x21, 0, 0, 0, 0, 0, 0, 0, 9, 4, 1, 0, 1, 3}), "USB Keyboard"},  // the second cut short
        {config({200, 0x21}), "USB Keyboard"},                                  // longer than the rest
        {std::vector<uint8_t>{9, 2, 0, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0}, ""},   // the interface cut short
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // Exactly sized, so a read past the end is one the sanitizer sees.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_EQ(UsbHidNames::NameHidInterfaces(exact.get(), c.bytes.size()), c.name);
    }
    // Ten steps at most after the first interface.
    std::vector<uint8_t> many = config({});
    for (int i = 0; i < 12; ++i) many.insert(many.end(), {3, 0x24, 0});
    many.insert(many.end(), {9, 4, 1, 0, 1, 3, 1, 2, 0});
    EXPECT_EQ(UsbHidNames::NameHidInterfaces(many.data(), many.size()), "USB Keyboard");
}

TEST_F(Usb, ALargeTreeKeepsItsWalkListApartFromTheHidNames) {
    // Root, three hubs deep in port 1, fifteen ports at each level: 61
    // entries, more than fit beside the names in one shared area.
    use_machine_lines("name Tree\nprocessors 1\nmemory 16M\n"
             "usb-controller \"Standard Enhanced PCI to USB Host Controller\" usb2=yes ports=15\n"
             "usb-device 0:1 \"Generic USB Hub\" interfaces=hub hub-ports=15\n"
             "usb-device 0:1.1 \"Generic USB Hub\" interfaces=hub hub-ports=15\n"
             "usb-device 0:1.1.1 \"Generic USB Hub\" interfaces=hub hub-ports=15\n"
             "usb-device 0:1.1.1.1 \"USB Human Interface Device\" interfaces=mouse\n"
             "usb-device 0:15 \"USB Human Interface Device\" interfaces=keyboard\n");
    make_library();
    const auto w = walk();
    ASSERT_EQ(w->usb.GetRecordCount(), 61);
    EXPECT_EQ(w->usb.GetRecord(60).Present, 1);  // root port 15, past the names' positions
    EXPECT_STREQ(w->hid.GetHidName(4, 0), "USB Mouse");
    for (int k = 0; k < UsbHidNames::kPositions; ++k)
        for (int l = 0; l < UsbHidNames::kControllers; ++l)
            if (k != 4 || l != 0) {
                EXPECT_STREQ(w->hid.GetHidName(k, l), "") << k << "," << l;
            }
}

}  // namespace
