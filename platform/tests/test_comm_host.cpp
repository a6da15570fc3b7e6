// The host's serial ports over folders that stand for sysfs, /dev, /proc and
// the lock folder: which ports are listed, and which are another's and so
// never opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/comm.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

class HostComm : public vsltest::IsolatedTest {
protected:
    // Writes the three sysfs attributes as text ending in a newline, as the kernel does, and an
    // empty regular file in place of the device node.
    void tty(const std::string& name, const std::string& type, const std::string& port, const std::string& irq) {
        const fs::path d = fs::path(file("sys/class/tty")) / name;
        fs::create_directories(d);
        std::ofstream(d / "type") << type << "\n";
        std::ofstream(d / "port") << port << "\n";
        std::ofstream(d / "irq") << irq << "\n";
        fs::create_directories(file("dev"));
        std::ofstream(file("dev/" + name));
    }
    void console(const std::string& names) {
        fs::create_directories(file("sys/class/tty/console"));
        std::ofstream(file("sys/class/tty/console/active")) << names << "\n";
    }
    std::unique_ptr<plat::CommBackend> backend() {
        // The proc and lock folders are made here so that they exist even in tests that put
        // nothing in them.
        fs::create_directories(file("proc"));
        fs::create_directories(file("lock"));
        return plat::make_host_comm(file("sys"), file("dev"), file("proc"), file("lock"));
    }
};

// ttyS10 is created first but must come last. Port numbers are the ttyS suffix plus one, so ttyS0
// is 1 and ttyS10 is 11. ttyUSB0 is not listed although its type is 4.
TEST_F(HostComm, PortsWithoutAUartAreLeftOutAndTheRestListedInComOrder) {
    tty("ttyS10", "4", "0x0000", "0");
    tty("ttyS1", "0", "0x02F8", "3");  // type unknown: no UART behind it
    tty("ttyS0", "4", "0x03F8", "4");
    tty("ttyUSB0", "4", "0x0", "0");
    auto b = backend();
    const auto ports = b->ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 1u);
    EXPECT_EQ(ports[0].base, 0x3F8);
    EXPECT_EQ(ports[0].irq, 4u);
    EXPECT_EQ(ports[0].type, "16550A");
    EXPECT_FALSE(ports[0].held || ports[0].console);
    EXPECT_EQ(ports[1].number, 11u);
    EXPECT_EQ(ports[1].base, 0);
}

TEST_F(HostComm, TheConsolesPortAndAnotherProgramsAreNeverOpened) {
    tty("ttyS0", "4", "0x03F8", "4");
    tty("ttyS1", "4", "0x02F8", "3");
    tty("ttyS2", "4", "0x03E8", "4");
    tty("ttyS3", "4", "0x02E8", "3");
    // The active file may name several consoles; only ttyS0 is one of the ports here.
    console("tty0 ttyS0");
    auto b = backend();
    // A lock file of a live process (our parent), another's open descriptor,
    // and a lock file whose process has gone.
    std::ofstream(file("lock/LCK..ttyS1")) << "      " << ::getppid() << "\n";
    // Imitates a process 4242 whose descriptor 5 points to the port's device file.
    fs::create_directories(file("proc/4242/fd"));
    fs::create_symlink(file("dev/ttyS2"), file("proc/4242/fd/5"));
    // This number is above the highest process id Linux can assign, so the lock is sure to be
    // stale.
    std::ofstream(file("lock/LCK..ttyS3")) << "999999999\n";
    const auto ports = b->ports();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_TRUE(ports[0].console);
    EXPECT_TRUE(ports[1].held);
    EXPECT_TRUE(ports[2].held);
    EXPECT_FALSE(ports[3].held);
    // Port 4 is not tried, since its stale lock leaves it free. Refused ports give error 5, while
    // the unlisted port 9 below gives 2.
    for (unsigned n : {1u, 2u, 3u}) {
        uint32_t error = 0;
        EXPECT_FALSE(b->open(n, &error)) << n;
        EXPECT_EQ(error, 5u) << n;
    }
    uint32_t error = 0;
    EXPECT_FALSE(b->open(9, &error));
    EXPECT_EQ(error, 2u);
}

// A result of 0 means no port, which is why COM0 is turned down like a malformed or null name.
TEST(CommNames, OnlyComAndANumberNameAPort) {
    const std::pair<const char*, unsigned> cases[] = {{"COM1", 1},   {"Com15", 15}, {"\\\\.\\COM3", 3}, {"com", 0},
                                                      {"COM1x", 0},  {"LPT1", 0},   {"COM0", 0},        {nullptr, 0}};
    for (const auto& [name, n] : cases) EXPECT_EQ(plat::comm_number(name), n) << (name ? name : "null");
}

}  // namespace
