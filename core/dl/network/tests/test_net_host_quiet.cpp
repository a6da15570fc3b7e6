// An unattended run of every test the module offers on this host, at an
// end user's level and with no [Network] settings, sends no packet to
// another machine: the transmit counters of every interface but the
// loopback stay where they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "dl_test_base.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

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

class NetHostQuiet : public fwtest::FrontEndTest {};

TEST_F(NetHostQuiet, AnUnattendedRunSendsNothingOffTheMachine) {
    const auto quiet = TransmittedPackets();
    if (quiet.empty()) GTEST_SKIP() << "no interface but the loopback on this host";
    plat::sleep_ms(1000);
    if (TransmittedPackets() != quiet) GTEST_SKIP() << "this host transmits on its own; the count would prove nothing";

    const auto before = TransmittedPackets();
    SetUserLevelEx(kNetModuleName, 1);
    auto* library = new NetDiagnosticLibrary(kNetModuleName, 1, plat::module_find(kNetModuleName), nullptr, nullptr);
    ASSERT_TRUE(library->Initialize());
    library->Identify();
    ZVXErrorEventList errors;
    int launched = 0;
    for (int32_t d = 0; d < kDLMaxDevices; ++d) {
        DiagnosticDevice* device = library->GetDevice(d);
        for (int32_t t = 0; device && t < kDLMaxTests; ++t) {
            DiagnosticTest* test = device->GetTest(t);
            if (!test) continue;
            fwtest::FrontEndDouble front;
            DLReply reply;
            ASSERT_TRUE(fwtest::launch_to(test, front, errors.RequestHandle(), reply));
            fwtest::finish(front, reply);
            ++launched;
        }
    }
    library->StopAllTests();
    library->Uninitialize();
    delete library;
    errors.DestroyRecords();
    RecordProperty("launched", launched);
    EXPECT_EQ(TransmittedPackets(), before) << launched << " tests launched";
}

}  // namespace
