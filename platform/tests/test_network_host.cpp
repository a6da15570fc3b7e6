// The host's device state of an adapter and its driver's module, read from
// a sysfs tree the test lays out; the standard counters of a link dump.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/network.h"
#include "vsl_testing.h"

namespace {

// Builds the part of sysfs that the network code reads, one folder for each interface. What a test
// leaves out matters as much as what it writes, since a missing file or folder is a state of its
// own.
class HostNetworkState : public vsltest::IsolatedTest {
protected:
    // An interface with its device; files the device holds (name, text).
    void adapter(const std::string& name, bool driver, std::vector<std::pair<std::string, std::string>> files,
                 const std::string& operstate = "up") {
        const std::string dev = file("sys/class/net/" + name + "/device");
        std::filesystem::create_directories(dev);
        std::ofstream(file("sys/class/net/" + name + "/operstate")) << operstate << "\n";
        // The mere presence of this entry says that a driver is bound; nothing is put into it.
        if (driver) std::filesystem::create_directories(dev + "/driver");
        for (const auto& [f, text] : files) std::ofstream(dev + "/" + f) << text;
    }
};

TEST_F(HostNetworkState, TheProblemCodeOfEachDevice) {
    // The error file lists a count for each kind and a total. A file that is there with a total of
    // 0 is a healthy device; eth3 has a total of 1 and is reported as failed.
    adapter("eth0", true, {{"enable", "1\n"}, {"aer_dev_fatal", "DLP 0\nSDES 0\nTOTAL_ERR_FATAL 0\n"}});
    adapter("eth1", false, {});
    adapter("eth2", true, {{"enable", "0\n"}});
    // From here on the devices have no enable file. That must not be read as disabled: each of
    // them is reported for its own error.
    adapter("eth3", true, {{"aer_dev_fatal", "DLP 1\nTOTAL_ERR_FATAL 1\n"}});
    adapter("eth4", true, {}, "notpresent");
    adapter("eth5", true, {{"broken_parity_status", "1\n"}});
    std::filesystem::create_directories(file("sys/class/net/veth0"));  // no device behind it
    plat::NetHostPaths paths;
    paths.sysfs = file("sys");
    auto n = plat::make_host_network(paths);
    // The name ../net/eth0 would lead back to the folder of eth0, and an empty name to the folder
    // of all interfaces. Both paths exist, so they have to be refused as names and not for want of
    // a file.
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
        // A value that no case expects, so a call that reports success without storing a code is
        // noticed.
        uint32_t problem = 0xDEAD;
        EXPECT_EQ(n->device_problem(c.name, &problem), c.known) << c.name;
        if (c.known) EXPECT_EQ(problem, c.problem) << c.name;
    }
}

// One RTM_NEWLINK message of a dump: the name and, where stats_len is not
// 0, that many bytes of the standard counters.
std::vector<uint8_t> LinkMessage(const char* name, const rtnl_link_stats64& stats, size_t stats_len) {
    // Room for the message header and the interface record, 16 bytes each and all zero. Attributes
    // are appended after these 32 bytes.
    std::vector<uint8_t> m(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg)));
    auto attribute = [&](uint16_t type, const void* data, size_t len) {
        rtattr a{};
        // The length stored counts the 4-byte attribute header but not the padding. The name eth0
        // with its final zero is 5 bytes, so the length is 9 while 12 bytes are taken up.
        a.rta_type = type, a.rta_len = uint16_t(RTA_LENGTH(len));
        const size_t at = m.size();
        m.resize(at + RTA_SPACE(len));
        // Copied by offset, since the resize may have moved the buffer, and with memcpy, since a
        // byte vector holds no such objects to assign to.
        std::memcpy(&m[at], &a, sizeof a);
        std::memcpy(&m[at + RTA_LENGTH(0)], data, len);
    };
    attribute(IFLA_IFNAME, name, std::strlen(name) + 1);
    if (stats_len) attribute(IFLA_STATS64, &stats, stats_len);
    nlmsghdr h{};
    // The header goes in last because only now is the total length known. The padding of each
    // attribute keeps that length a multiple of 4, so messages can be joined end to end into a
    // dump.
    h.nlmsg_len = uint32_t(m.size()), h.nlmsg_type = RTM_NEWLINK;
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

TEST(HostNetworkLinks, TheStandardCountersOfALinkDump) {
    rtnl_link_stats64 k{};
    // Each counter has a value of its own, so one read from a neighbour's place shows up. The
    // collisions are not among the counters compared; their 99 would stand out if it were taken
    // for one of them.
    k.rx_packets = 21535, k.tx_packets = 6147, k.rx_over_errors = 3, k.rx_crc_errors = 4, k.rx_frame_errors = 5;
    k.rx_fifo_errors = 6, k.tx_aborted_errors = 7, k.tx_carrier_errors = 8, k.tx_fifo_errors = 9;
    k.tx_heartbeat_errors = 10, k.tx_window_errors = 11, k.collisions = 99;
    std::vector<uint8_t> dump = LinkMessage("eth0", k, sizeof k);
    // Older kernels end the record earlier; one cut inside the counters read is not taken.
    for (size_t len : {offsetof(rtnl_link_stats64, rx_compressed), offsetof(rtnl_link_stats64, tx_window_errors) + 4}) {
        // The first length ends right behind tx_window_errors, the last counter compared, and is
        // enough. The second stops 4 bytes into that 8-byte counter.
        const std::vector<uint8_t> m = LinkMessage("eth1", k, len);
        dump.insert(dump.end(), m.begin(), m.end());
    }
    const std::vector<uint8_t> none = LinkMessage("eth2", k, 0);
    dump.insert(dump.end(), none.begin(), none.end());
    std::vector<plat::NetLink> links;
    plat::parse_netlink_links(dump.data(), dump.size(), &links);
    // Four messages give four links, with both eth1 messages kept apart: equal names are not
    // merged, and a link without usable counters is still listed.
    ASSERT_EQ(links.size(), 4u);
    const plat::NetLinkStats& s = links[0].stats;
    ASSERT_TRUE(links[0].has_stats);
    EXPECT_EQ(links[0].name, "eth0");
    const uint64_t read[] = {s.rx_packets,     s.tx_packets,        s.rx_over_errors,    s.rx_crc_errors,
                             s.rx_frame_errors, s.rx_fifo_errors,   s.tx_aborted_errors, s.tx_carrier_errors,
                             s.tx_fifo_errors,  s.tx_heartbeat_errors, s.tx_window_errors};
    // In the same order as the array above; the two are compared by index, so a counter added to
    // one has to be added to the other.
    const uint64_t sent[] = {21535, 6147, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < std::size(sent); ++i) EXPECT_EQ(read[i], sent[i]) << i;
    EXPECT_TRUE(links[1].has_stats);
    EXPECT_EQ(links[1].stats.tx_window_errors, 11u);
    EXPECT_FALSE(links[2].has_stats);
    EXPECT_FALSE(links[3].has_stats);
}

// Drivers as sysfs shows them: a loadable module with its version, one
// from outside the kernel's tree, one built in with a module folder, one
// built in without, and a folder name with a dash for a module named with
// an underscore.
TEST_F(HostNetworkState, TheDriversModuleVersionAndTree) {
    namespace fs = std::filesystem;
    const std::string sys = file("sys");
    auto driver = [&](const std::string& bus, const std::string& name, const std::string& module) {
        fs::create_directories(sys + "/bus/" + bus + "/drivers/" + name);
        if (!module.empty()) {
            fs::create_directories(sys + "/module/" + module);
            // The link is relative to the folder it lies in: four steps up from
            // bus/pci/drivers/e1000 is the root of the tree, and module is entered from there.
            fs::create_directory_symlink("../../../../module/" + module, sys + "/bus/" + bus + "/drivers/" + name + "/module");
        }
    };
    auto module_file = [&](const std::string& module, const std::string& name, const std::string& text) {
        fs::create_directories(sys + "/module/" + module);
        std::ofstream(sys + "/module/" + module + "/" + name) << text << "\n";
    };
    driver("pci", "e1000", "e1000");
    module_file("e1000", "version", "7.3.21-k8-NAPI");
    // Writes just a newline. A taint file without letters is the normal case and counts as in the
    // tree; the O in acme's OE marks a module from outside it.
    module_file("e1000", "taint", "");
    driver("pci", "acme", "acme");
    module_file("acme", "taint", "OE");
    driver("virtio", "virtio_net", "virtio_net");
    // The module folder has neither a version nor a taint file, as for a driver that is built in.
    // The result is an empty version and in the tree, not a failure.
    fs::create_directories(sys + "/module/virtio_net/parameters");
    // No module folder at all: the driver is known by its folder on the bus alone.
    driver("pci", "8139cp", "");
    // Here it is the other way round: there is a module folder but no driver on a bus. Asking for
    // r8152-usb has to find it with the dash turned into an underscore.
    module_file("r8152_usb", "version", "v1.12");
    plat::NetHostPaths paths;
    paths.sysfs = sys;
    auto n = plat::make_host_network(paths);
    const struct {
        const char* driver;
        bool known;
        const char* version;
        bool in_tree;
    } cases[] = {
        {"e1000", true, "7.3.21-k8-NAPI", true}, {"acme", true, "", false},   {"virtio_net", true, "", true},
        {"8139cp", true, "", true},              {"r8152-usb", true, "v1.12", true}, {"nosuch", false, "", false},
        {"..", false, "", false},                {"../module", false, "", false},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that a version left from the case before cannot pass for
        // this one's.
        plat::NetDriverModule m;
        ASSERT_EQ(n->driver_module(c.driver, &m), c.known) << c.driver;
        if (!c.known) continue;
        EXPECT_EQ(m.version, c.version) << c.driver;
        EXPECT_EQ(m.in_tree, c.in_tree) << c.driver;
        // The release is that of the running kernel, so it is checked only for being there, also
        // for drivers without a module folder.
        EXPECT_FALSE(m.kernel_release.empty()) << c.driver;
    }
}

}  // namespace
