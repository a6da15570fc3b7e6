// The IEEE 1394 module on simulated machines and on a host of a fake /sys:
// the adapters it registers and what its two tests find of the controller's
// registers and self-ID packets, or why they could not be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "firew_adapter.h"
#include "firew_host_adapter.h"
#include "firew_ids.h"
#include "firew_library.h"
#include "firew_ohci.h"
#include "firew_port_count.h"
#include "forwarding_machine.h"
#include "module_fixture.h"
#include "platform/hardware.h"

namespace {

// An OHCI function at 00:0A.0 with its registers at F0000000h.
std::string adapter(const std::string& at, uint16_t vendor, const std::string& ohci) {
    char v[16];
    std::snprintf(v, sizeof v, "0x%04X", vendor);
    return "pci " + at + " vendor=" + v + " device=0x8023 class=0x0C0010\n" + "pci-bar " + at +
           " 0 mem 0xF0000000 4096\n" + "ohci-1394 " + at + " " + ohci + "\n";
}

class FirewTest : public fwtest::ModuleFixture<FirewireDiagnosticLibrary, FirewireAdapter> {
protected:
    FirewTest() : ModuleFixture(kFirewModuleName) {}
    void identify_with(const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(use_reference_with(lines));
        identify();
    }
    // The error the test reported, 0 when it passed.
    int32_t error_of(DiagnosticTest& test) {
        const Outcome r = launch(test);
        return r.passed ? 0 : r.error ? r.error : -1;
    }
};

TEST_F(FirewTest, NoOhciFunctionRegistersNothing) {
    identify_with("pci 00:0A.0 vendor=0x104C device=0x8020 class=0x0C0000\n");  // a 1394 function without OHCI
    EXPECT_TRUE(devices().empty());
}

TEST_F(FirewTest, TwoAdaptersAreNumberedWithTheirVendorNames) {
    identify_with(adapter("00:0A.0", 0x104C, "") + adapter("00:0B.0", 0x1234, "self-id=0x00300000"));
    const auto found = devices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_STREQ(GetMsgEx(found[0]->GetTitleHandle()), "Firewire Adapter1");
    EXPECT_STREQ(found[0]->GetKeyword(), "FIREWIRE1");
    EXPECT_STREQ(GetMsgEx(found[0]->GetDescriptionHandle()), "Texas Instruments 1394 Host Controller");
    EXPECT_STREQ(GetMsgEx(found[1]->GetTitleHandle()), "Firewire Adapter2");
    EXPECT_STREQ(found[1]->GetKeyword(), "FIREWIRE2");
    EXPECT_STREQ(GetMsgEx(found[1]->GetDescriptionHandle()), "1394 Host Adapter");
    char model[128] = {};
    GetSavedCfgVerificationItemEx("Firewire Adapter1", "Model", model, sizeof model);
    EXPECT_STREQ(model, "Texas Instruments 1394 Host Controller");
}

// A machine whose system lists the controllers it has bound (as the host's
// FireWire stack does): only those are the module's, and an empty list is
// no adapter and no error.
class BoundControllers : public vsltest::ForwardingMachine {
public:
    BoundControllers(std::unique_ptr<plat::Machine> inner, std::vector<uint16_t> bound)
        : ForwardingMachine(std::move(inner)), bound_(std::move(bound)) {}
    bool firewire_controllers(std::vector<uint16_t>* locations) override {
        *locations = bound_;
        return true;
    }

private:
    std::vector<uint16_t> bound_;
};

TEST_F(FirewTest, TheSystemsBoundControllersWhereItListsThem) {
    const std::string lines = adapter("00:0A.0", 0x104C, "") + adapter("00:0B.0", 0x1106, "");
    for (const auto& [bound, names] : std::vector<std::pair<std::vector<uint16_t>, std::vector<std::string>>>{
             {{0x0058}, {"VIA 1394 Host Controller"}},  // 00:0B.0 only
             {{}, {}},
             {{0x0050, 0x0060}, {"Texas Instruments 1394 Host Controller"}},  // 00:0C.0 is no OHCI function
         }) {
        ASSERT_NO_FATAL_FAILURE(use_reference_with(lines));
        std::string error;
        auto sim = plat::make_machine("sim:" + file("machine"), &error);
        ASSERT_TRUE(sim) << error;
        install(std::make_unique<BoundControllers>(std::move(sim), bound));
        ASSERT_TRUE(identify());
        std::vector<std::string> found;
        for (FirewireAdapter* a : devices()) found.push_back(GetMsgEx(a->GetDescriptionHandle()));
        EXPECT_EQ(found, names);
    }
}

TEST_F(FirewTest, HostAdapterTestNeedsRegistersThatAnswer) {
    struct Case {
        const char* ohci;
        int32_t error;
    } cases[] = {
        {"", 0},
        {"prefetchable=yes", 0},  // the base's flag bits are no part of the address
        {"silent=yes", 150102},  // the base register is fine, nothing answers behind it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ohci);
        ASSERT_NO_FATAL_FAILURE(identify_with(adapter("00:0A.0", 0x104C, c.ohci)));
        ASSERT_EQ(devices().size(), 1u);
        auto* test = test_of<HostAdapterTest>(devices()[0]);
        ASSERT_TRUE(test);
        EXPECT_EQ(error_of(*test), c.error);
    }
}

TEST_F(FirewTest, PortCountComparesTheSelfIdPortsWithMinPorts) {
    struct Case {
        const char* ohci;
        int32_t error;
    } cases[] = {
        {"", 150201},                             // one 3-port PHY, MinPorts 4
        {"nodes=2 ports=2", 0},                   // four ports on two nodes
        {"nodes=2 ports=2 short-self-id=yes", 150201},
        {"self-id-error=yes", 150202},
        {"silent=yes", 150203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ohci);
        ASSERT_NO_FATAL_FAILURE(identify_with(adapter("00:0A.0", 0x104C, c.ohci)));
        ASSERT_EQ(devices().size(), 1u);
        auto* test = test_of<PortCountTest>(devices()[0]);
        ASSERT_TRUE(test);
        EXPECT_EQ(error_of(*test), c.error);
    }
}

// A machine that withholds what a test reaches of its adapter: the window
// itself, or the memory the controller writes its self-ID packets to.
class Withholding : public vsltest::ForwardingMachine {
public:
    Withholding(std::unique_ptr<plat::Machine> inner, bool window) : ForwardingMachine(std::move(inner)), window_(window) {}
    std::unique_ptr<plat::RegisterWindow> pci_register_window(uint16_t l, unsigned bar, std::string* why) override {
        if (window_) return *why = "the registers need root", nullptr;
        return std::make_unique<BusMemoryWithheld>(ForwardingMachine::pci_register_window(l, bar, why));
    }

private:
    struct BusMemoryWithheld : plat::RegisterWindow {
        explicit BusMemoryWithheld(std::unique_ptr<plat::RegisterWindow> w) : inner(std::move(w)) {}
        bool read32(uint32_t offset, uint32_t* value) override { return inner->read32(offset, value); }
        plat::WindowAccess read_bus_memory(uint32_t, void*, size_t, std::string* why) override {
            *why = "the buffer is RAM";
            return plat::WindowAccess::withheld;
        }
        std::unique_ptr<plat::RegisterWindow> inner;
    };
    bool window_;
};

TEST_F(FirewTest, WithheldRegistersEndTheTestsAbortedWithTheReason) {
    struct Case {
        bool window;
        bool portCountOnly;
        const char* reason;
    } cases[] = {
        {true, false, "the registers need root"},
        {false, true, "the buffer is RAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_NO_FATAL_FAILURE(use_reference_with(adapter("00:0A.0", 0x104C, "nodes=2 ports=2")));
        std::string error;
        auto sim = plat::make_machine("sim:" + file("machine"), &error);
        ASSERT_TRUE(sim) << error;
        install(std::make_unique<Withholding>(std::move(sim), c.window));
        ASSERT_TRUE(identify());
        ASSERT_EQ(devices().size(), 1u);
        std::vector<DiagnosticTest*> tests{test_of<PortCountTest>(devices()[0])};
        if (!c.portCountOnly) tests.push_back(test_of<HostAdapterTest>(devices()[0]));
        for (DiagnosticTest* test : tests) {
            ASSERT_TRUE(test);
            const Outcome r = launch(*test);
            EXPECT_TRUE(r.aborted);
            EXPECT_EQ(r.error, 0);
            ASSERT_FALSE(r.lines.empty());
            EXPECT_EQ(r.lines.back(), std::string("Not reachable on this machine: ") + c.reason);
        }
        if (c.portCountOnly) EXPECT_TRUE(launch(*test_of<HostAdapterTest>(devices()[0])).passed);
    }
}

// The host: the kernel's FireWire card at 0000:05:00.0, its registers the
// function's resource0, which root opens; a file that does not open, or a
// function without it, ends the test aborted, never failed.
class FirewHost : public FirewTest {
protected:
    void SetUp() override {
        FirewTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path card = file("sys") + "/devices/pci0000:00/0000:00:1c.0/0000:05:00.0";
        std::vector<uint8_t> config(64, 0);
        const uint8_t head[] = {0x4C, 0x10, 0x23, 0x80, 0, 0, 0, 0, 0x10, 0x10, 0x00, 0x0C};  // 104Ch:8023h, class 0C0010h
        std::copy(std::begin(head), std::end(head), config.begin());
        config[0x10] = 0x00, config[0x13] = 0xF0;  // base register 0: memory at F0000000h
        fs::create_directories(card / "fw0");
        std::ofstream(card / "config", std::ios::binary).write(reinterpret_cast<const char*>(config.data()), 64);
        std::ofstream(card / "fw0/is_local") << "1\n";
        fs::create_directories(file("sys") + "/bus/pci/devices");
        fs::create_directories(file("sys") + "/bus/firewire/devices");
        fs::create_directory_symlink(card, file("sys") + "/bus/pci/devices/0000:05:00.0");
        fs::create_directory_symlink(card / "fw0", file("sys") + "/bus/firewire/devices/fw0");
        resource0_ = (card / "resource0").string();
    }
    void registers(uint32_t version) {
        std::vector<uint32_t> regs(512, 0);
        regs[0] = version;
        std::ofstream(resource0_, std::ios::binary).write(reinterpret_cast<const char*>(regs.data()), 2048);
    }
    Outcome host_adapter_test() {
        plat::HostPaths paths;
        paths.sysfs = file("sys");
        paths.dev_mem = file("mem");
        install(plat::make_host_machine(paths));
        EXPECT_TRUE(identify());
        EXPECT_EQ(devices().size(), 1u);
        HostAdapterTest* test = test_of<HostAdapterTest>();
        return test ? launch(*test) : Outcome{};
    }
    std::string resource0_;
};

TEST_F(FirewHost, TheRegistersAreTheFunctionsResourceFile) {
    registers(0x00010010);
    EXPECT_TRUE(host_adapter_test().passed);
    registers(0xFFFFFFFF);
    EXPECT_EQ(host_adapter_test().error, 150102);
}

TEST_F(FirewHost, RegistersThatCannotBeOpenedEndTheTestAborted) {
    for (const auto& [kind, reason] : {std::pair{"no file", "no such memory window"},
                                       std::pair{"a link to itself", "Too many levels of symbolic links"}}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove(resource0_);
        if (std::string(kind) != "no file") std::filesystem::create_symlink("resource0", resource0_);
        const Outcome r = host_adapter_test();
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.error, 0);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_NE(r.lines.back().find(reason), std::string::npos) << r.lines.back();
    }
}

TEST(FirewSelfId, PacketsAndPortsOfABuffer) {
    // Header, then each packet and its inverse; a last odd quadlet is no packet.
    const uint32_t quadlets[] = {0x00010000, 0x80400054, ~0x80400054u, 0x81400040, ~0x81400040u, 0x82400010};
    const auto packets = SelfIdPackets(quadlets, 6);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(CountPhyPorts(packets), 4u);
    EXPECT_EQ(CountPhyPorts(SelfIdPackets(quadlets, 3)), 3u);
}

}  // namespace
