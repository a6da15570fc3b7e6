// The network module's tests on the machine they run on, for the PC bed's
// network cases:
//
//   vsl_netmodprobe --echo ADDRESS   the echo-server model on ADDRESS, until killed
//   vsl_netmodprobe --rom            the ROM test of every adapter, at an end user's level
//   vsl_netmodprobe ASK_DIR TARGET   the tests of the first adapter, at a factory level
//
// The last form identifies the adapters, types TARGET into the ping test's
// address (its three target boxes cleared), and runs the ping and cable
// tests three times: with every link up, after ASK_DIR/ask.peerdown is
// answered (the peer's link down) and after ASK_DIR/ask.linkdown is
// answered (this adapter's link down). Each run prints
// "PHASE TEST passed|failed|aborted ERROR-NUMBER" (the ping and cable runs
// after the problem code the network layer reports of the adapter's
// device); a ROM run's phase is "rom" and its test the interface, followed
// by its log lines, "rom-log INTERFACE TEXT".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "net_cable.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_ping.h"
#include "net_rom.h"
#include "net_test_base.h"
#include "platform/network.h"
#include "probe_session.h"
#include "sim/echo_server.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

void touch(const std::string& p) { std::ofstream{p}; }

bool ask(const std::string& dir, const char* name) {
    touch(dir + "/ask." + name);
    for (int i = 0; i < 1200; ++i) {
        if (std::filesystem::exists(dir + "/done." + name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The carrier the kernel reports, waited for up to ten seconds.
void await_carrier(const std::string& name, bool up) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream in("/sys/class/net/" + name + "/carrier");
        int value = -1;
        if (in >> value && (value == 1) == up) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("carrier of %s never went %s\n", name.c_str(), up ? "up" : "down");
}

class Probe {
public:
    explicit Probe(DiagnosticLibrary* library) : library_(library) {}
    template <class T>
    T* test_of(NetDevice* d) {
        for (int32_t id = 0; d && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        return nullptr;
    }
    template <class Record, class Fn>
    void edit(int32_t offset, Fn fn) {
        library_->LockTestParameterArea();
        if (auto* r = reinterpret_cast<Record*>(library_->GetParameterRecord(offset))) fn(*r);
        library_->UnlockTestParameterArea();
    }
    void run(const char* phase, const char* name, NetworkTest* test, const char* log = nullptr) {
        if (!test) {
            std::printf("%s %s missing\n", phase, name);
            return;
        }
        // One attempt: a failure shows at once.
        if (const ZVXSpinButton* retries = test->RetriesControl())
            edit<SpinButtonParameterRecord>(retries->GetOffset(), [](auto& r) { r.current = 0; });
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test->GetDevice()->GetDeviceId(), test->GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeUnattended;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        const uint32_t before = errors_.Count();
        if (!test->Launch(&request, &reply)) {
            std::printf("%s %s not-launched\n", phase, name);
            return;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        const bool passed = !front.of(WM_DL_TEST_PASSED).empty();
        const bool aborted = !front.of(WM_DL_TEST_ABORTED).empty();
        const int32_t number = errors_.Count() > before ? errors_.At(errors_.Count() - 1)->GetErrorNumber() : 0;
        std::printf("%s %s %s %d\n", phase, name, passed ? "passed" : aborted ? "aborted" : "failed", number);
        for (const auto& m : log ? front.of(WM_DL_LOG_TEXT) : std::vector<fwtest::Received>{})
            std::printf("%s %s %s\n", log, name, m.text.c_str());
        std::fflush(stdout);
    }
    ZVXErrorEventList& errors() { return errors_; }

private:
    DiagnosticLibrary* library_;
    ZVXErrorEventList errors_;
};

int echo_server(const char* address) {
    sim::EchoServerModel model;
    sim::EchoServerOptions o;
    o.address = address;
    std::string error;
    if (!model.start(o, &error)) {
        std::printf("echo server: %s\n", error.c_str());
        return 1;
    }
    std::printf("echo server on %s\n", address);
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The ROM test of each adapter at the level a user has unless told otherwise.
int rom_tests() {
    if (!start_probe_libraries()) return 1;
    SetUserLevelEx(kNetModuleName, ZVX_UL_END_USER);
    auto* library = new NetDiagnosticLibrary(kNetModuleName, 1, plat::module_find(kNetModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    Probe probe(library);
    for (int32_t id = 0; id < kDLMaxDevices; ++id) {
        auto* device = dynamic_cast<NetDevice*>(library->GetDevice(id));
        if (device && device->GetAdapter())
            probe.run("rom", device->GetAdapter()->ndis_name, probe.test_of<NetROMTest>(device), "rom-log");
    }
    end_probe(library, probe.errors());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--echo") == 0) return echo_server(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--rom") == 0) return rom_tests();
    if (argc != 3) {
        std::fprintf(stderr, "usage: vsl_netmodprobe --echo ADDRESS | --rom | ASK_DIR TARGET\n");
        return 2;
    }
    const std::string dir = argv[1], target = argv[2];
    if (!start_probe_libraries()) return 1;
    SetUserLevelEx(kNetModuleName, 4);
    auto* library = new NetDiagnosticLibrary(kNetModuleName, 1, plat::module_find(kNetModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    NetDevice* device = nullptr;
    for (int32_t id = 0; id < kDLMaxDevices && !device; ++id) device = dynamic_cast<NetDevice*>(library->GetDevice(id));
    if (!device || !device->GetAdapter()) {
        std::printf("no adapter\n");
        return 1;
    }
    const std::string name = device->GetAdapter()->ndis_name;
    std::printf("adapter %s ip=%s\n", name.c_str(), device->GetAdapter()->ip.first().address);
    // The state the self-test check reads of the device: driver bound, no error.
    uint32_t problem = 0xFFFF;
    const bool known = plat::network() && plat::network()->device_problem(name, &problem);
    std::printf("device %s problem %s\n", name.c_str(), known ? std::to_string(problem).c_str() : "unknown");
    Probe probe(library);
    auto* ping = probe.test_of<NetPingTest>(device);
    auto* cable = probe.test_of<NetCableTest>(device);
    if (ping) {
        for (const ZVXCheckBox* box : {ping->TargetBox(0), ping->TargetBox(1), ping->TargetBox(2)})
            if (box) probe.edit<SelectionParameterRecord>(box->GetOffset(), [](auto& r) { r.current = 0; });
        probe.edit<EditTextParameterRecord>(ping->AddressControl()->GetOffset(), [&](auto& r) {
            std::snprintf(reinterpret_cast<char*>(uintptr_t(r.textPointer)), size_t(r.textLength) + 1, "%s",
                          target.c_str());
        });
    }
    probe.run("up", "ping", ping);
    probe.run("up", "cable", cable);
    if (!ask(dir, "peerdown")) std::printf("no answer to peerdown\n");
    probe.run("peerdown", "ping", ping);
    probe.run("peerdown", "cable", cable);
    if (!ask(dir, "linkdown")) std::printf("no answer to linkdown\n");
    await_carrier(name, false);
    probe.run("linkdown", "cable", cable);
    end_probe(library, probe.errors());
    return 0;
}
