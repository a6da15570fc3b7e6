// The network readers of the resource viewer over registry fixtures, one
// per Windows family, and the 9x allocation parse; the reader of the
// kernel's devices over a sysfs tree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "net_fixture.h"
#include "net_viewer.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace net {
namespace {

// Runs the registry viewers against an in-memory registry. That registry, the OS profile and the
// viewers' static state outlive a single viewer, so each test has to start from a reset and leave
// none of its own settings behind.
class NetViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::reg_reset();
        // Both viewer classes keep state between instances: without these resets a test's result
        // would depend on the viewers built by the tests before it.
        Win95NetViewer::ResetState();
        WinNTNetViewer::ResetMatchCounter();
    }
    void TearDown() override {
        plat::reg_reset();
        plat::reset_os_profile();
    }
    // Adds the keys in the text to those already loaded, so a test can build its registry in
    // steps. A failed assertion here ends only this helper, not the calling test. In the raw
    // strings a doubled backslash inside a quoted value stands for one, while key paths in
    // brackets use single ones.
    static void load(const char* text) {
        std::string error;
        ASSERT_TRUE(plat::reg_load_text_string(text, &error)) << error;
    }
    // Collects the device names in list order. At gives a pointer to the slot that holds the
    // device pointer, hence the double dereference here and in the tests.
    static std::vector<std::string> names(NetViewer& v) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < v.devices.GetCount(); ++i) out.push_back((*v.devices.At(i))->name);
        return out;
    }
};

// Ports E000-E01F, an ignored interrupt 11 (bit 8000h), interrupt 10.
constexpr const char* kAllocation =
    "binary:00,04,00,00,00,00,00,00,"
    "02,00,00,00,00,00,00,00,00,e0,1f,e0,00,00,00,00,"
    "04,80,00,00,00,00,0b,00,00,00,00,00,"
    "04,00,00,00,00,00,0a,00,00,00,00,00,"
    "00,00,00,00";

// Follows a device through three places: the entry under HKDD names the hardware key and carries
// the allocation, the key under HKLM\Enum gives class and description, and its "Driver" value
// leads to the class key that lists the driver files. C1 and C2 name the same hardware, C3 differs
// in the device number, and C4 belongs to the class "Ports".
TEST_F(NetViewerTest, Win9xDevicesWithTheirResourcesAndDrivers) {
    plat::set_os_profile(plat::OsProfile::Win98);
    std::string text = std::string(R"([HKDD\Config Manager\Enum\C1]
"HardWareKey"=sz:"PCI\\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08\\BUS_00&DEV_0F&FUNC_00"
"Allocation"=)") + kAllocation + R"(
[HKDD\Config Manager\Enum\C2]
"HardWareKey"=sz:"PCI\\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08\\BUS_00&DEV_0F&FUNC_00"
"Allocation"=)" + kAllocation + R"(
[HKDD\Config Manager\Enum\C3]
"HardWareKey"=sz:"PCI\\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08\\BUS_00&DEV_10&FUNC_00"
"Allocation"=)" + kAllocation + R"(
[HKDD\Config Manager\Enum\C4]
"HardWareKey"=sz:"ISAPNP\\PNP0501\\0"
"Allocation"=)" + kAllocation + R"(
[HKLM\Enum\PCI\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08\BUS_00&DEV_0F&FUNC_00]
"Class"=sz:"Net"
"HardwareID"=sz:"PCI\\VEN_8086&DEV_1229"
"DeviceDesc"=sz:"Acme EtherExpress PRO/100"
"Driver"=sz:"Net\\0000"
[HKLM\Enum\PCI\VEN_8086&DEV_1229&SUBSYS_000C8086&REV_08\BUS_00&DEV_10&FUNC_00]
"Class"=sz:"Net"
"DeviceDesc"=sz:"Acme EtherExpress PRO/100"
[HKLM\Enum\ISAPNP\PNP0501\0]
"Class"=sz:"Ports"
"DeviceDesc"=sz:"Communications Port"
[HKLM\System\CurrentControlSet\Services\Class\Net\0000]
"DriverDesc"=sz:"Acme EtherExpress PRO/100"
"DeviceVxDs"=sz:"e100b.vxd,ndis.vxd"
)";
    load(text.c_str());
    Win95NetViewer v("Net");
    // The same pair seen twice is listed once; another hardware key is a
    // device of its own; another class is listed as "-DNF-".
    ASSERT_EQ(names(v), (std::vector<std::string>{"Acme EtherExpress PRO/100", "Acme EtherExpress PRO/100", "-DNF-"}));
    NetHrvDevice& d = **v.devices.At(0);
    // Of the two entries for the same hardware the first, C1, is the one kept.
    EXPECT_STREQ(d.info2, "Config Manager\\Enum\\C1");
    // After the 8-byte header come three descriptors: a port range of 16 bytes with its start at
    // offset 8 and its end at offset 10, then two interrupts of 12 bytes with the number at offset
    // 6. The first interrupt's leading bytes 04,80 read as 8004h, so its ignore bit is set and
    // only interrupt 10 joins the ports.
    ASSERT_EQ(d.resources.GetCount(), 2u);
    EXPECT_EQ((*d.resources.At(0))->Type, HrvResource::kPort);
    EXPECT_EQ((*d.resources.At(0))->Start, 0xE000u);
    EXPECT_EQ((*d.resources.At(0))->End, 0xE01Fu);
    EXPECT_EQ((*d.resources.At(1))->Type, HrvResource::kInterrupt);
    EXPECT_EQ((*d.resources.At(1))->Start, 10u);
    // "DeviceVxDs" is split at the comma, one driver for each file name.
    ASSERT_EQ(d.drivers.GetCount(), 2u);
    EXPECT_STREQ((*d.drivers.At(0))->DriverName, "e100b.vxd");
    // The second device has no "Driver" value, so there is no class key to take driver files from.
    EXPECT_EQ((**v.devices.At(1)).drivers.GetCount(), 0u);
}

// Three instances, each with an active service, leave one device: the one under Root is dropped
// although its class is "Net", and the display adapter is dropped for its class.
TEST_F(NetViewerTest, Win2000DeviceWithoutResourcesAndNoSoftwareDevices) {
    plat::set_os_profile(plat::OsProfile::Win2000);
    load(R"([HKLM\System\CurrentControlSet\Enum\PCI\VEN_8086&DEV_1229\3&1]
"Class"=sz:"Net"
"Service"=sz:"E100B"
"Mfg"=sz:"Acme"
"DeviceDesc"=sz:"Fast Ethernet [Slot 3]"
"Driver"=sz:"{4D36E972}\\0001"
[HKLM\System\CurrentControlSet\Enum\PCI\VEN_8086&DEV_1229\3&1\Control]
"ActiveService"=sz:"E100B"
[HKLM\System\CurrentControlSet\Enum\Root\MS_PPTPMINIPORT\0000]
"Class"=sz:"Net"
[HKLM\System\CurrentControlSet\Enum\Root\MS_PPTPMINIPORT\0000\Control]
"ActiveService"=sz:"PptpMiniport"
[HKLM\System\CurrentControlSet\Enum\PCI\VEN_1234\1&1]
"Class"=sz:"Display"
[HKLM\System\CurrentControlSet\Enum\PCI\VEN_1234\1&1\Control]
"ActiveService"=sz:"vga"
)");
    Win2KNetViewer v("Net");
    // The manufacturer goes in front of a description that lacks it: "Acme" and "Fast Ethernet
    // [Slot 3]". The bracketed slot stays in the name.
    ASSERT_EQ(names(v), (std::vector<std::string>{"Acme Fast Ethernet [Slot 3]"}));
    NetHrvDevice& d = **v.devices.At(0);
    EXPECT_STREQ(d.info1, "E100B");
    EXPECT_STREQ(d.info2, "{4D36E972}\\0001");
    EXPECT_STREQ(d.info3, "Acme");
    EXPECT_EQ(d.resources.GetCount(), 0u);
}

// The instance has neither a "Class" nor a "Driver" value, so the viewer must learn what it is
// from the network class key and its connections.
TEST_F(NetViewerTest, WinXpMatchesConnectionsAndNeedsTheClassKey) {
    plat::set_os_profile(plat::OsProfile::WinXp);
    const char* device = R"([HKLM\System\CurrentControlSet\Enum\PCI\VEN_8086&DEV_1229\3&1]
"Service"=sz:"E100B"
"DeviceDesc"=sz:"Acme Fast Ethernet"
[HKLM\System\CurrentControlSet\Enum\PCI\VEN_8086&DEV_1229\3&1\Control]
"ActiveService"=sz:"E100B"
)";
    load(device);
    // With only the device loaded nothing is listed. This check has to come before the second
    // load, which adds the class key for good.
    EXPECT_EQ(WinXPNetViewer("Net").devices.GetCount(), 0u);
    load(R"([HKLM\SYSTEM\CurrentControlSet\Control\Network\{4D36E972}]
"Class"=sz:"Net"
[HKLM\SYSTEM\CurrentControlSet\Control\Network\{4D36E972}\{GUID-1}\Connection]
"PnpInstanceID"=sz:"pci\\ven_8086&dev_1229\\3&1"
)");
    // The instance key is now found through "PnpInstanceID". That value is in lower case and the
    // key path in upper case, so the comparison has to ignore case.
    WinXPNetViewer v("Net");
    ASSERT_EQ(v.devices.GetCount(), 1u);
    EXPECT_STREQ((*v.devices.At(0))->info2, "{GUID-1}");  // no "Driver": the connection
}

// A match counter shared by the viewers decides which card is next: the first viewer takes card 1,
// the second card 2. The order of construction matters, and so does the counter reset in SetUp,
// without which the first viewer could start at a later card.
TEST_F(NetViewerTest, Nt4PairsAdaptersWithTheirNetworkCardsInTurn) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    // One port range E000h, 20h long.
    load(R"([HKLM\HARDWARE\ResourceMap\OtherDrivers\E100B]
"\\Device\\E100B1.Raw"=type(8):01,00,00,00,05,00,00,00,00,00,00,00,00,00,00,00,01,00,00,00,01,01,00,00,00,e0,00,00,00,00,00,00,20,00,00,00
[HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\1]
"ProductName"=sz:"E100B"
"ServiceName"=sz:"E100B1"
"Manufacturer"=sz:"Acme"
"Description"=sz:"Acme EtherExpress PRO"
[HKLM\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards\2]
"ProductName"=sz:"E100B"
"ServiceName"=sz:"E100B2"
"Manufacturer"=sz:"Acme"
"Description"=sz:"EtherExpress PRO second"
)");
    WinNTNetViewer first("NetworkCards");
    ASSERT_EQ(first.devices.GetCount(), 1u);
    NetHrvDevice& d = **first.devices.At(0);
    EXPECT_STREQ(d.name, "E100B (E100B1)");
    EXPECT_STREQ(d.info1, "E100B1");
    // This description begins with the manufacturer already, so "Acme" isn't put in front again.
    // The second card's description lacks it and gets it.
    EXPECT_STREQ(d.fullName, "Acme EtherExpress PRO");
    ASSERT_EQ(d.resources.GetCount(), 1u);
    // The resource map stores a start and a length, the viewer an inclusive end: E000h + 20h - 1 =
    // E01Fh.
    EXPECT_EQ((*d.resources.At(0))->End, 0xE01Fu);
    WinNTNetViewer second("NetworkCards");
    ASSERT_EQ(second.devices.GetCount(), 1u);
    EXPECT_STREQ((*second.devices.At(0))->info1, "E100B2");
    EXPECT_STREQ((*second.devices.At(0))->fullName, "Acme EtherExpress PRO second");
}

// Feeds the parser hand-made values, each with an 8-byte header followed by its descriptors. In
// the last case a complete DMA descriptor stands behind the unknown one and still must not be
// listed, because without the unknown descriptor's length the parser can't tell where the next one
// starts. In the cut case only 6 bytes are left for a port descriptor that takes 16.
TEST(NetAllocation, IgnoredAndTruncatedDescriptors) {
    struct Case {
        std::vector<uint8_t> data;
        size_t resources;
    } cases[] = {
        // A memory range 1000h-1FFFh, then a DMA channel 3.
        {{0, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0xff, 0x1f, 0, 0, 0, 0, 0, 0,
          3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}, 2},
        // The same DMA channel marked ignored.
        {{0, 4, 0, 0, 0, 0, 0, 0, 3, 0x80, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}, 0},
        // A descriptor cut short by the end of the value.
        {{0, 4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 0},
        // An unknown id ends the parse.
        {{0, 4, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        TTypeList<HrvResource*> out;
        ParseWin9xAllocation(c.data.data(), uint32_t(c.data.size()), out);
        // The sizes 40, 20, 14 and 24 differ from each other, so the size printed on a failure
        // names the case.
        EXPECT_EQ(out.GetCount(), c.resources) << c.data.size();
        // The list holds plain pointers, so the descriptors made by the parser are freed here
        // before the list goes away.
        out.DeleteAll();
    }
}

// The devices behind three interfaces as the kernel shows them: a virtio
// adapter under the PCI function that carries it, an e1000 that is a PCI
// function itself, and a USB adapter below its host controller's function.
class NetKernelDevices : public nettest::NetFixture {
protected:
    // Builds the device directories first, then the interface links to them, and last installs the
    // fake adapters that report the same interface names. The base SetUp runs before anything
    // else, and the tree is placed below the directory that dir() returns.
    void SetUp() override {
        NetFixture::SetUp();
        sys_ = dir() + "/sys";
        device("devices/pci0000:00/0000:00:03.0", "pci",
               {{"vendor", "0x1af4"}, {"device", "0x1041"}, {"subsystem_vendor", "0x1af4"}, {"subsystem_device", "0x1100"},
                {"irq", "11"}, {"resource", "0x000000000000c040 0x000000000000c07f 0x0000000000040101\n"}});
        // The virtio device has identifiers of its own, 1af4:0001. They differ from those of the
        // PCI function above it, 1af4:1041, so the test can tell which directory was read.
        device("devices/pci0000:00/0000:00:03.0/virtio2", "virtio", {{"vendor", "0x1af4"}, {"device", "0x0001"}});
        // Its first memory range lies above 4 GB, as this host's virtio adapter's does.
        device("devices/pci0000:00/0000:00:04.0", "pci",
               {{"vendor", "0x8086"}, {"device", "0x100e"}, {"irq", "10"},
                {"resource", "0x0000004000100000 0x000000400017ffff 0x0000000000140204\n"
                             "0x00000000febc0000 0x00000000febdffff 0x0000000000040200\n"}});
        device("devices/pci0000:00/0000:00:14.0", "pci", {{"vendor", "0x8086"}, {"device", "0x31a8"}, {"irq", "9"}});
        // The USB interface gets no identifier files. A reader that went on climbing would come to
        // the host controller's 8086:31a8.
        device("devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb", {});
        interface("eth0", "devices/pci0000:00/0000:00:03.0/virtio2");
        interface("eth1", "devices/pci0000:00/0000:00:04.0");
        interface("usb0", "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0");
        network_->adapters = {nettest::fake_adapter("eth0", "virtio_net", "0000:00:03.0", 1),
                              nettest::fake_adapter("eth1", "e1000", "0000:00:04.0", 2),
                              nettest::fake_adapter("usb0", "cdc_ether", "usb-0000:00:14.0-1", 3)};
        // The helper's own fatal assertions would only leave the helper, so this wrapper makes
        // them end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(use_fake_network(network_, "", true));
    }
    // Creates one device directory with its attribute files and a "subsystem" link, whose target's
    // last component is the bus name. Both directories are made before the link, which needs an
    // existing parent.
    void device(const std::string& path, const std::string& bus,
                std::vector<std::pair<std::string, std::string>> files) {
        namespace fs = std::filesystem;
        fs::create_directories(sys_ + "/" + path);
        fs::create_directories(sys_ + "/bus/" + bus);
        // The link target is relative to the directory holding the link, as in the kernel's own
        // tree, so it resolves wherever the test directory lies.
        fs::create_directory_symlink(fs::relative(sys_ + "/bus/" + bus, sys_ + "/" + path), sys_ + "/" + path + "/subsystem");
        // A newline is added to each text. The resource tables end in one already, so their files
        // close with an empty line that the reader has to accept.
        for (const auto& [name, text] : files) std::ofstream(sys_ + "/" + path + "/" + name) << text << "\n";
    }
    // Makes the interface's directory under class/net with the "device" link, the way from an
    // interface name to its hardware.
    void interface(const std::string& name, const std::string& path) {
        namespace fs = std::filesystem;
        fs::create_directories(sys_ + "/class/net/" + name);
        fs::create_directory_symlink(fs::relative(sys_ + "/" + path, sys_ + "/class/net/" + name),
                                     sys_ + "/class/net/" + name + "/device");
    }
    std::string sys_;
    std::shared_ptr<nettest::FakeNetwork> network_ = std::make_shared<nettest::FakeNetwork>();
};

TEST_F(NetKernelDevices, EachAdapterIsThePciFunctionThatCarriesIt) {
    KernelNetViewer v(sys_);
    ASSERT_EQ(v.devices.GetCount(), 3u);
    const NetHrvDevice& virtio = **v.devices.At(0);
    // The driver name comes from the fake adapter, while 1AF4:1041 is the PCI function's pair and
    // not the virtio device's own.
    EXPECT_STREQ(virtio.fullName, "virtio_net network adapter 1AF4:1041 (eth0)");
    EXPECT_EQ(virtio.subvendor, 0x1af4);
    EXPECT_EQ(virtio.subdevice, 0x1100);
    EXPECT_TRUE(virtio.pci);
    EXPECT_EQ(virtio.dev, 3);
    // One resource comes from the "resource" file, the port range at C040h, and one from the "irq"
    // file. The ranges come first, the interrupt last.
    ASSERT_EQ(virtio.resources.GetCount(), 2u);
    // The cast is there because At is called on a list reached through a const device; nothing is
    // changed.
    EXPECT_EQ((*const_cast<NetHrvDevice&>(virtio).resources.At(0))->Start, 0xC040u);
    EXPECT_EQ((*const_cast<NetHrvDevice&>(virtio).resources.At(1))->Type, HrvResource::kInterrupt);
    EXPECT_EQ((*const_cast<NetHrvDevice&>(virtio).resources.At(1))->Start, 11u);
    EXPECT_STREQ((*v.devices.At(1))->fullName, "e1000 network adapter 8086:100E (eth1)");
    // The range the 32-bit fields cannot hold is left out, not cut to its low half.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> e1000;
    for (uint32_t i = 0; i < (*v.devices.At(1))->resources.GetCount(); ++i) {
        const HrvResource& r = **(*v.devices.At(1))->resources.At(i);
        e1000.emplace_back(r.Type, r.Start, r.End);
    }
    // The first range starts at 4000100000h; cut to 32 bits it would show up as a false range at
    // 00100000h. The interrupt has only a start, so its end stays 0.
    EXPECT_EQ(e1000, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
                         {HrvResource::kMemory, 0xFEBC0000u, 0xFEBDFFFFu}, {HrvResource::kInterrupt, 10u, 0u}}));
    // The host controller's identifiers are not the USB adapter's.
    EXPECT_STREQ((*v.devices.At(2))->fullName, "cdc_ether network adapter 0000:0000 (usb0)");
    // Without a PCI function of its own the adapter is still listed, but with zero identifiers and
    // no PCI location.
    EXPECT_FALSE((*v.devices.At(2))->pci);
}

}  // namespace
}  // namespace net
