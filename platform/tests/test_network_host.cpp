// The host's device state of an adapter, read from a sysfs tree the test
// lays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/network.h"
#include "vsl_testing.h"

namespace {

class HostNetworkState : public vsltest::IsolatedTest {
protected:
    // An interface with its device; files the device holds (name, text).
    void adapter(const std::string& name, bool driver, std::vector<std::pair<std::string, std::string>> files,
                 const std::string& operstate = "up") {
        const std::string dev = file("sys/class/net/" + name + "/device");
        std::filesystem::create_directories(dev);
        std::ofstream(file("sys/class/net/" + name + "/operstate")) << operstate << "\n";
        if (driver) std::filesystem::create_directories(dev + "/driver");
        for (const auto& [f, text] : files) std::ofstream(dev + "/" + f) << text;
    }
};

TEST_F(HostNetworkState, TheProblemCodeOfEachDevice) {
    adapter("eth0", true, {{"enable", "1\n"}, {"aer_dev_fatal", "DLP 0\nSDES 0\nTOTAL_ERR_FATAL 0\n"}});
    adapter("eth1", false, {});
    adapter("eth2", true, {{"enable", "0\n"}});
    adapter("eth3", true, {{"aer_dev_fatal", "DLP 1\nTOTAL_ERR_FATAL 1\n"}});
    adapter("eth4", true, {}, "notpresent");
    adapter("eth5", true, {{"broken_parity_status", "1\n"}});
    std::filesystem::create_directories(file("sys/class/net/veth0"));  // no device behind it
    plat::NetHostPaths paths;
    paths.sysfs = file("sys");
    auto n = plat::make_host_network(paths);
    const struct {
        const char* name;
        bool known;
        uint32_t problem;
    } cases[] = {
        {"eth0", true, plat::kNetProblemNone},     {"eth1", true, plat::kNetProblemNoDriver},
        {"eth2", true, plat::kNetProblemDisabled}, {"eth3", true, plat::kNetProblemError},
        {"eth4", true, plat::kNetProblemError},    {"eth5", true, plat::kNetProblemError},
        {"veth0", false, 0},                       {"eth9", false, 0},
        {"../net/eth0", false, 0},                 {"", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t problem = 0xDEAD;
        EXPECT_EQ(n->device_problem(c.name, &problem), c.known) << c.name;
        if (c.known) EXPECT_EQ(problem, c.problem) << c.name;
    }
}

}  // namespace
