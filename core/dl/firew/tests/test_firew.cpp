// The IEEE 1394 module on simulated machines: the adapters it registers and
// what its two tests find of the controller's registers and self-ID packets.
#include <gtest/gtest.h>

#include <cstdlib>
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
        {"silent=yes", 150101},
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
        {"silent=yes", 150202},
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

TEST(FirewSelfId, PacketsAndPortsOfABuffer) {
    // Header, then each packet and its inverse; a last odd quadlet is no packet.
    const uint32_t quadlets[] = {0x00010000, 0x80400054, ~0x80400054u, 0x81400040, ~0x81400040u, 0x82400010};
    const auto packets = SelfIdPackets(quadlets, 6);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(CountPhyPorts(packets), 4u);
    EXPECT_EQ(CountPhyPorts(SelfIdPackets(quadlets, 3)), 3u);
}

}  // namespace
