// The host's parallel ports on a fake root: the ports ppdev lists with the
// bases the parport driver gives, and a port the kernel's printer driver or
// another program holds reported busy before it is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/parallel.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

class HostParallel : public vsltest::IsolatedTest {
protected:
    void port(const std::string& name, const std::string& base_addr, const std::string& active) {
        fs::create_directories(root() + "/sys/class/ppdev/" + name);
        const std::string proc = root() + "/proc/sys/dev/parport/" + name;
        fs::create_directories(proc + "/devices");
        std::ofstream(proc + "/base-addr") << base_addr;
        std::ofstream(proc + "/devices/active") << active;
    }
    std::string root() const { return dir() + "/root"; }
};

TEST_F(HostParallel, ListsThePortsInOrderWithTheirBases) {
    port("parport10", "956\t1980\n", "none\n");
    port("parport0", "888\t1912\n", "none\n");
    port("parport1", "0\n", "none\n");  // no base: not a port the tests reach
    auto parallel = plat::make_host_parallel(root());
    const auto ports = parallel->ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].base, 0x378);
    EXPECT_EQ(ports[0].node, root() + "/dev/parport0");
    EXPECT_EQ(ports[1].base, 0x3BC);
}

TEST_F(HostParallel, AHeldPortIsBusyAndAnUnknownOneAbsent) {
    port("parport0", "888\t1912\n", "lp0\n");
    port("parport1", "632\t1656\n", "none\n");
    auto parallel = plat::make_host_parallel(root());
    EXPECT_EQ(parallel->claim(0x378, 10), plat::ParallelClaim::busy);
    // Free, but its node cannot be opened here.
    EXPECT_EQ(parallel->claim(0x278, 10), plat::ParallelClaim::absent);
    EXPECT_EQ(parallel->claim(0x3BC, 10), plat::ParallelClaim::absent);
    uint8_t v = 0;
    EXPECT_FALSE(parallel->read(0x378, plat::kLptData, &v));  // not claimed, no hardware writes
    EXPECT_EQ(v, 0xFF);
}

}  // namespace
