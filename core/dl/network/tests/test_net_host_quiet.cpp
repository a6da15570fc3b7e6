// An unattended run of every test the module offers on this host, at an
// end user's level and with no [Network] settings, sends no packet to
// another machine: the transmit counters of every interface but the
// loopback stay where they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "net_fixture.h"

namespace {

std::map<std::string, uint64_t> TransmittedPackets() {
    std::map<std::string, uint64_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        const std::string name = entry.path().filename();
        if (name == "lo") continue;
        std::ifstream in(entry.path() / "statistics" / "tx_packets");
        uint64_t count = 0;
        if (in >> count) out[name] = count;
    }
    return out;
}

class NetHostQuiet : public nettest::NetFixture {};

TEST_F(NetHostQuiet, AnUnattendedRunSendsNothingOffTheMachine) {
    const auto quiet = TransmittedPackets();
    if (quiet.empty()) GTEST_SKIP() << "no interface but the loopback on this host";
    plat::sleep_ms(1000);
    if (TransmittedPackets() != quiet) GTEST_SKIP() << "this host transmits on its own; the count would prove nothing";

    const auto before = TransmittedPackets();
    SetUserLevelEx(kNetModuleName, 1);
    identify();
    int launched = 0;
    for (NetDevice* device : devices()) {
        for (int32_t t = 0; t < kDLMaxTests; ++t) {
            DiagnosticTest* test = device->GetTest(t);
            if (!test) continue;
            launch(*test, LaunchAs{});
            ++launched;
        }
    }
    drop_library();
    RecordProperty("launched", launched);
    EXPECT_EQ(TransmittedPackets(), before) << launched << " tests launched";
}

}  // namespace
