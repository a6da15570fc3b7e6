/*
 * Tests over two runs, with a shut-down in between, that the adapter can wake the machine. The
 * first run saves "PowerDown" with the current boot's id, asks an echo server for the wake-up and,
 * once it accepts, shuts down and passes; the next run passes if the boot id has changed. The
 * saved items carry the request over the shut-down, so SaveState writes both together.
 * NetMPTest::Check feeds RunWakeRequest from the adapter record and the spin buttons, or, at
 * factory levels with the box ticked, leaves the verdict to CheckByAnalyzer.
 */
#include "net_wake.h"

#include <fstream>

#include "net_analyzer.h"
#include "net_helpers.h"
#include "net_ids.h"
#include "net_rom.h"
#include "net_viewer.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

std::function<std::string()> g_boot_source;

constexpr const char* kState = "TestState";
constexpr const char* kStateBoot = "TestStateBoot";
constexpr const char* kPowerDown = "PowerDown";

void SaveState(const char* value) {
    SaveZVXItemEx("Network", kState, value);
    SaveZVXItemEx("Network", kStateBoot, value[0] ? NetBootId().c_str() : "");
}

}  // namespace

// An unreadable kernel file gives an empty id, which RunWakeRequest does not accept as proof of a
// new boot.
std::string NetBootId() {
    if (g_boot_source) return g_boot_source();
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

void SetNetBootId(std::function<std::string()> source) { g_boot_source = std::move(source); }

bool RunWakeRequest(const WakeRequest& request, bool* shuttingDown, const std::function<void()>& shutDown,
                    const std::function<void()>& notifyPowerCycle) {
    *shuttingDown = false;
    char state[64] = {}, boot[64] = {};
    GetSavedZVXItemEx("Network", kState, state, sizeof state);
    GetSavedZVXItemEx("Network", kStateBoot, boot, sizeof boot);
    if (std::string(state) == kPowerDown) {
        // Only a boot after the request proves the adapter woke the machine.
        const std::string now = NetBootId();
        // Cleared before the verdict, so one shut-down yields at most one wake-up pass. With boot
        // A saved, running in boot B passes here; still running in A goes on to a new request.
        SaveState("");
        if (boot[0] && !now.empty() && now != boot) return true;
    }
    std::string server = request.server;
    net::cEchoServer echo;
    // A server given in the request skips the search; otherwise up to five tries, each miss
    // followed by a second's pause.
    for (int i = 0; server.empty() && i < 5; ++i)
        if (!echo.Find(&server)) plat::sleep_ms(1000);
    if (server.empty()) return false;
    // Saved ahead of the request and shutDown, so the record is in place before the machine can go
    // off.
    SaveState(kPowerDown);
    if (notifyPowerCycle) notifyPowerCycle();
    if (echo.RequestWake(server, request.mac, request.delay, request.retries, request.wait)) {
        *shuttingDown = true;
        shutDown();
        return true;
    }
    // Without this, the next ordinary boot after a refusal would count as a wake-up.
    SaveState("");
    return false;
}

bool NetMPTest::CreateTestRecord() { return CreateRecord({.key2 = 10, .userLevels = kNetFactoryMask, .displayMask = kNetFactoryMask}); }

bool NetMPTest::AddControls() {
    DiagnosticLibrary* library = GetLibrary();
    retry_ = std::make_unique<ZVXSpinButton>(library, IDS_KEY_NET_MP_RETRY);
    delay_ = std::make_unique<ZVXSpinButton>(library, IDS_KEY_NET_MP_DELAY);
    wait_ = std::make_unique<ZVXSpinButton>(library, IDS_KEY_NET_MP_WAIT);
    bool result = retry_->Add(IDS_NET_MP_RETRIES_TITLE, 0, 0, 10, 5, 5, 10, kNetFactoryMask);
    // Add stands left of && so that each control is still added when an earlier one failed.
    result = delay_->Add(IDS_NET_MP_DELAY_TITLE, 0, 0, 30, 5, 5, 10, kNetFactoryMask) && result;
    result = wait_->Add(IDS_NET_MP_WAIT_TITLE, 0, 0, 60, 30, 30, 10, kNetFactoryMask) && result;
    catc_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_CATC_WOL);
    return catc_->Add(IDS_NET_CATC_WOL_TITLE, 0, 0, kNetFactoryMask) && result;
}

int32_t NetMPTest::CheckByAnalyzer(const net::AdapterRecord& a) {
    bool ran = RunNetAnalyzer(a.ip.first().address, MacKey(a.physical_address));
    if (ran) plat::sleep_ms(1000);
    // Without an I/O base there is no status port: base 0 would reach the
    // system's own ports.
    if (!a.io_base) return Fail();
    net::cPortI386 port(a.io_base);
    // Read before the write below, so the verdict rests on the status as the analyzer run left it.
    // Bit 7 must be clear: 0x7F passes, 0x80 fails.
    const uint8_t status = port.ReadByte(kNetWakeStatusOffset);
    port.WriteByte(kNetWakeStatusOffset, 0xFF);
    return ran && !(status & 0x80) ? 1 : Fail();
}

int32_t NetMPTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    if ((GetLibrary()->GetUserLevel() & kFactoryLevels) && catc_ && catc_->IsChecked()) return CheckByAnalyzer(*a);
    // An address of six 00 or six FF bytes counts as none; a single differing byte, as in
    // 00:00:00:00:00:01, clears both flags.
    bool zero = true, ones = true;
    for (int i = 0; i < 6; ++i) {
        zero = zero && a->physical_address[i] == 0;
        ones = ones && a->physical_address[i] == 0xFF;
    }
    if (a->echo_server[0] && !zero && !ones) {
        WakeRequest request;
        request.server = a->echo_server;
        std::copy(a->physical_address, a->physical_address + 6, request.mac);
        request.retries = static_cast<unsigned>(retry_->GetValue());
        request.delay = static_cast<unsigned>(delay_->GetValue());
        request.wait = static_cast<unsigned>(wait_->GetValue());
        bool shutting = false;
        // The front end records the shut-down; it powers off only when the
        // user's settings ask.
        const auto shutDown = [this] {
            const bool nt4 = net::NetOsVersion::Current().IsNT4();
            plat::debug_output(nt4 ? "Shutting Down WinNT System" : "Shutting Down Windows System");
            RequestShutdown(0, 5000, nt4 ? 5 : 13);
        };
        if (!RunWakeRequest(request, &shutting, shutDown, [this] { NotifyPowerCycle(0); })) return Fail();
        // A pass with shutting still false is the completed wake-up, which needs no prompt.
        if (shutting) PromptOkId(IDS_NET_SHUTTING_DOWN);
        return 1;
    }
    PromptOkId(IDS_NET_NO_ADDRESS);
    // This run fails regardless; a server found now is kept in the adapter record for a later
    // Check.
    std::string found;
    net::cEchoServer().Find(&found);
    net::copy_text(a->echo_server, sizeof a->echo_server, found);
    return Fail();
}
