// On the host the library finds controllers among the PCI functions the
// kernel lists, and sends them nothing: the host lends no memory with a
// physical address for the command block, and its ports and memory are not
// written without the user's setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/hardware.h"
#include "slots.h"
#include "vsl_testing.h"

namespace {

using namespace krab;

// Builds a small sysfs tree in a temporary directory with one PCI function and runs the library on
// a host machine that reads from it. SetUp writes the 256 configuration bytes, installs the
// machine, loads the library and registers a client. The test then finds the controller and tries
// an identify and a write. TearDown unloads before it takes the machine away, the reverse of the
// setup order.
class ArrayHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<char> config(256, 0);
        const uint8_t head[] = {0x52, 0x4B, 0x20, 0x00};  // vendor 4B52h, device 0020h
        std::memcpy(config.data(), head, 4);
        config[0x0A] = 0x04, config[0x0B] = 0x01;         // RAID controller
        const uint32_t bar = 0xFE000000, subsystem = maker_id(0x4050);
        std::memcpy(config.data() + 0x10, &bar, 4);
        // The high half of the id goes to 2Ch as the subsystem vendor and the low half to 2Eh, so
        // the search by maker_id(0x4050) can match.
        const uint16_t sub_vendor = uint16_t(subsystem >> 16), sub_id = uint16_t(subsystem);
        std::memcpy(config.data() + 0x2C, &sub_vendor, 2);
        std::memcpy(config.data() + 0x2E, &sub_id, 2);
        const std::string dir = dir_.path() + "/sys/bus/pci/devices/0000:00:05.0";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/config", std::ios::binary).write(config.data(), std::streamsize(config.size()));
        plat::HostPaths paths;
        paths.sysfs = dir_.path() + "/sys";
        // These two paths are named but no file is created there, which the test's last checks
        // rely on.
        paths.dev_mem = dir_.file("mem");
        paths.dev_port = dir_.file("port");
        paths.dev = dir_.file("dev");
        plat::install_machine(plat::make_host_machine(paths));
        ASSERT_TRUE(load());
        HostContext host{};
        host.signature = kHostSignature;
        host.version = kRecordVersion;
        client_ = register_client(&host);
    }
    void TearDown() override {
        unload();
        plat::install_machine(nullptr);
    }
    vsltest::TempDir dir_;
    int32_t client_ = 0;
};

TEST_F(ArrayHost, AControllerIsFoundAndNoCommandReachesIt) {
    // With "1" the setting no longer stops a command, so the refusal has to come from the missing
    // physical address.
    for (const char* allowed : {"0", "1"}) {
        vsltest::ScopedEnv writes("VSLDIAG_ALLOW_HW_WRITES", allowed);
        ControllerContext c{};
        c.signature = kControllerSignature;
        c.version = kRecordVersion;
        ASSERT_EQ(slots::FindPciController(client_, &c, 0, 0x010400, maker_id(0x4050)), 1);
        // Device 5, function 0 from the directory name 0000:00:05.0 gives 28h.
        EXPECT_EQ(+c.pciDevFn, 5 << 3);
        // Ports are asked for, but the one base address in the configuration has bit 0 clear, a
        // memory range, so the memory window is chosen.
        slots::SetControllerInterface(client_, &c, kKindPciPorts);
        EXPECT_EQ(+c.interfaceKind, kKindPciMemory);
        EXPECT_EQ(+c.memoryBase, 0xFE000000u);
        c.active = 1;
        const uint16_t h = uint16_t(add_controller(&c));
        uint8_t b[109];
        EXPECT_EQ(slots::IdentifyController(h, b), kFailed) << allowed;
        EXPECT_EQ(slots::WriteBlocks(h, 0, 0, b, 512), kFailed) << allowed;
        remove_controller(h);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("port")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("mem")));
}

}  // namespace
