// The host's parallel ports on a fake root: the ports ppdev lists with the
// bases the parport driver gives, and a port the kernel's printer driver or
// another program holds, or whose print queue holds jobs, reported busy
// before it is opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "platform/printing.h"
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

// A spooler of queues with their device URIs and unfinished jobs.
class FakeSpooler : public plat::PrintBackend {
public:
    std::vector<std::pair<plat::PrinterInfo, int32_t>> queues;
    std::vector<std::string> asked;
    std::vector<plat::PrinterInfo> printers() override {
        std::vector<plat::PrinterInfo> out;
        for (const auto& [q, jobs] : queues) out.push_back(q);
        return out;
    }
    int32_t start_job(const std::string&, const std::string&) override { return 0; }
    bool send_document(const std::string&, int32_t, const std::string&, const std::string&) override { return false; }
    bool end_job(const std::string&, int32_t, bool) override { return false; }
    int32_t unfinished_jobs(const std::string& printer) override {
        asked.push_back(printer);
        for (const auto& [q, jobs] : queues)
            if (q.name == printer) return jobs;
        return -1;
    }
};

// The printer driver's lp0 sits on parport0's device: a queue that prints
// to either node is the port's, and a job waiting there (held, or on a
// stopped queue) makes the port busy before anything opens it.
TEST_F(HostParallel, JobsWaitingInThePortsQueueMakeItBusy) {
    port("parport0", "888\t1912\n", "none\n");
    port("parport1", "632\t1656\n", "none\n");
    const std::string sys = root() + "/sys";
    fs::create_directories(sys + "/devices/pnp0/00:05");
    fs::create_directories(sys + "/devices/pnp0/00:06");
    fs::create_directory_symlink("../../../devices/pnp0/00:05", sys + "/class/ppdev/parport0/device");
    fs::create_directory_symlink("../../../devices/pnp0/00:06", sys + "/class/ppdev/parport1/device");
    fs::create_directories(sys + "/class/printer/lp0");
    fs::create_directory_symlink("../../../devices/pnp0/00:05", sys + "/class/printer/lp0/device");
    auto queue = [](const char* name, const char* uri) {
        plat::PrinterInfo q;
        q.name = name, q.port = uri;
        return q;
    };
    struct Case {
        const char* uri;
        int32_t jobs;
        plat::ParallelClaim at378;
    } cases[] = {
        {"parallel:/dev/lp0", 1, plat::ParallelClaim::busy},
        {"file:///dev/lp0?wait=no", 2, plat::ParallelClaim::busy},
        {"parallel:/dev/parport0", 1, plat::ParallelClaim::busy},
        {"parallel:/dev/lp0", 0, plat::ParallelClaim::absent},   // free: its node cannot be opened here
        {"parallel:/dev/lp0", -1, plat::ParallelClaim::absent},  // a spooler that does not answer
        {"parallel:/dev/lp1", 3, plat::ParallelClaim::absent},   // another port's printer
        {"ipp://printer.example/ipp", 3, plat::ParallelClaim::absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + std::to_string(c.jobs));
        FakeSpooler spooler;
        spooler.queues = {{queue("Office", "file:///dev/null"), 4}, {queue("Laser", c.uri), c.jobs}};
        auto parallel = plat::make_host_parallel(root(), [&spooler] { return &spooler; });
        EXPECT_EQ(parallel->claim(0x378, 10), c.at378);
        // parport1 has no printer driver node and no queue of its own.
        EXPECT_EQ(parallel->claim(0x278, 10), plat::ParallelClaim::absent);
        EXPECT_EQ(std::count(spooler.asked.begin(), spooler.asked.end(), "Office"), 0);
    }
    // Without a spooler nothing is waiting.
    EXPECT_EQ(plat::make_host_parallel(root(), [] { return nullptr; })->claim(0x378, 10), plat::ParallelClaim::absent);
}

}  // namespace
