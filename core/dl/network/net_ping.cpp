/*
 * Tests an adapter by sending one raw echo to a chosen address. AddControls creates the check
 * boxes and an address field filled by InitialPingAddress; Check reads them back and lets
 * ChoosePingTarget settle the address. Two cases bypass the echo: the analyzer box hands over to
 * CheckByAnalyzer, and a broadcast target is judged by the adapter's packet counters. Execute runs
 * the test loop and afterwards posts the counters, except on Windows 9x.
 */
#include "net_ping.h"

#include <cstdio>
#include <cstring>

#include "net_adapter_queries.h"
#include "net_analyzer.h"
#include "net_ids.h"
#include "net_state.h"
#include "net_viewer.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Removes trailing blanks only, which undoes the padding InitialPingAddress adds.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// At factory level each cleared box pushes the choice one step on: initial address, echo server,
// DHCP server, then nothing, which falls back to the typed address. With only the DHCP box set and
// both servers known and different, the target moves from initial to echo server to DHCP server
// and stays there. At other levels a typed address wins over the initial one.
std::string ChoosePingTarget(const net::AdapterRecord& a, const PingChoice& c) {
    std::string target = kNetInitialPingAddress;
    const std::string echo = a.echo_server, dhcp = a.dhcp_server.first().address;
    if (c.factory) {
        // A contains-test with an empty text holds.
        if (!c.local && Contains(target, kNetInitialPingAddress)) target = echo;
        if (!c.zid && Contains(target, echo)) target = dhcp;
        if (!c.dhcp && Contains(target, dhcp)) target.clear();
    } else if (!c.address.empty()) {
        target = c.address;
    }
    if (target.empty()) target = c.address;
    return target;
}

std::string InitialPingAddress(const net::AdapterRecord& a, const net::NetSettings& s) {
    std::string text = kNetInitialPingAddress;
    const std::string dhcp = a.dhcp_server.first().address;
    // A known echo server wins outright. Otherwise the DHCP server is offered only if every
    // condition holds, the last being a real echo sent to it, so filling the field can cause
    // network traffic.
    if (a.echo_server[0]) text = a.echo_server;
    else if (s.echo_dhcp && a.dhcp_enabled && a.connected && !dhcp.empty() && !Contains(dhcp, "255.255.255.255") &&
             net::SendRawEcho(1, dhcp, a.ip.first().address))
        text = dhcp;
    // Pads up to the field width; taking the larger size means a longer address is not cut.
    text.resize(std::max(text.size(), kNetPingAddressWidth), ' ');
    return text;
}

bool NetPingTest::CreateTestRecord() { return CreateRecord({.key2 = 12, .displayMask = kNetAllLevels}); }

bool NetPingTest::AddControls() {
    DiagnosticLibrary* library = GetLibrary();
    dhcp_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_DHCP_PING);
    zid_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_ZID_PING);
    local_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_LOCAL_PING);
    address_ = std::make_unique<ZVXEditText>(library, IDS_KEY_NET_ADDRESS);
    bool result = dhcp_->Add(IDS_NET_DHCP_PING_TITLE, 1, 1, kNetFactoryMask);
    // The call stands before "&& result" so that this control is added even if an earlier one
    // failed. The later lines keep the same order.
    result = zid_->Add(IDS_NET_ZID_PING_TITLE, 1, 1, kNetFactoryMask) && result;
    result = local_->Add(IDS_NET_LOCAL_PING_TITLE, 0, 0, kNetFactoryMask) && result;
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    const std::string testIp = NetSettingsFile().Read("SETTINGS", "TESTIP");
    // An empty TESTIP offers the analyzer box for any adapter; otherwise the adapter's first
    // address must contain that text. When the box is not made, catc_ stays null, which Check
    // allows for.
    if (testIp.empty() || (a && std::strstr(a->ip.first().address, testIp.c_str()))) {
        catc_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_CATC_PING);
        result = catc_->Add(IDS_NET_CATC_PING_TITLE, 0, 0, kNetFactoryMask) && result;
    }
    const std::string initial = a ? InitialPingAddress(*a, net::NetSettings::read()) : kNetInitialPingAddress;
    return address_->Add(IDS_NET_PING_ADDRESS_TITLE, initial.c_str(), kNetAllLevels, 0) && result;
}

int32_t NetPingTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    const net::NetOsVersion os = net::NetOsVersion::Current();
    PingChoice c;
    c.factory = (GetLibrary()->GetUserLevel() & kFactoryLevels) != 0;
    if (c.factory && catc_ && catc_->IsChecked()) return CheckByAnalyzer(*a);
    c.dhcp = dhcp_ && dhcp_->IsChecked();
    c.zid = zid_ && zid_->IsChecked();
    c.local = local_ && local_->IsChecked();
    c.address = address_ ? address_->GetText() : "";
    std::string target = ChoosePingTarget(*a, c);
    if (Contains(target, "255.255.255.255")) {
        if (os.IsWin9x()) {
            // An emptied target ends in the no-address prompt and a failure below.
            target.clear();
        } else {
            // The counters are refreshed before and after the broadcast, and the old values copied
            // out because the refresh updates the same record. Both must grow: if sent goes from
            // 100 to 101 but received stands still, the test fails.
            net::RefreshNdisData(*a);
            const uint64_t tx = a->ethernet.value[1], rx = a->ethernet.value[0];
            net::cBroadcast().Send(1);
            net::RefreshNdisData(*a);
            return a->ethernet.value[1] > tx && a->ethernet.value[0] > rx ? 1 : Fail();
        }
    }
    if (Trimmed(target).empty()) {
        PromptOkId(IDS_NET_NO_ADDRESS);
        return Fail();
    }
    // At factory level a loopback target counts only when the local box is set; otherwise the test
    // fails without a prompt.
    if (c.factory && !c.local && Contains(target, "127.")) return Fail();
    target = Trimmed(target);
    // A loopback target is reached from no adapter's address: the sim's
    // adapters own none on this host.
    const bool loopback = target.rfind("127.", 0) == 0;
    if (net::SendRawEcho(1, target, loopback ? nullptr : a->ip.first().address)) return 1;
    PromptOkId(IDS_NET_NO_ADDRESS);
    return Fail();
}

int32_t NetPingTest::CheckByAnalyzer(const net::AdapterRecord& a) {
    // A completed run is not enough: the analyzer's overall result, read back from the settings,
    // must also contain PASSED.
    if (RunNetAnalyzer(a.ip.first().address) && NetSettingsFile().Read("CATC", "Overall").find("PASSED") != std::string::npos)
        return 1;
    // The operator is prompted only while attempt_ is 0, so later attempts fail without asking
    // again.
    if (attempt_ == 0) PromptOkId(IDS_NET_CATC_CHECK);
    return Fail();
}

bool NetPingTest::Execute(plat::Window window, int32_t recordNumber) {
    RunLoop(window, recordNumber);
    // This follows the loop because the device's error code decides how many counters are posted.
    if (!net::NetOsVersion::Current().IsWin9x()) PostStatistics(GetNetDevice()->GetErrorCode() != 0);
    FreeMessageArea();
    return true;
}

void NetPingTest::PostStatistics(bool failed) {
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return;
    net::RefreshNdisData(*a);
    // Works for both counter sets because each has known and value arrays. Lines too long for the
    // buffer are cut.
    auto post = [this](uint32_t label, const auto& counters, size_t i) {
        char name[kNetTextSize] = {}, line[kNetTextSize * 2 + 4];
        GetLibrary()->LoadModuleString(label, name, sizeof name);
        const std::string value = NetCounterText(*GetLibrary(), counters.known[i], counters.value[i]);
        std::snprintf(line, sizeof line, "%s: %s", name, value.c_str());
        PostStatusLine(line, kNetAllLevels, true);
    };
    if (a->interface_type == 6) {
        // A pass posts only the first two counters, a failure the whole set.
        for (uint32_t i = 0; i < (failed ? net::kEthernetCounters : 2); ++i) post(IDS_NET_COUNTER_FIRST + i, a->ethernet, i);
    } else if (a->interface_type == 9) {
        post(IDS_NET_COUNTER_FIRST, a->token_ring, 0);
        post(IDS_NET_COUNTER_FIRST + 1, a->token_ring, 1);
        // Index 2 is not posted here. On failure the loop starts at 3, which takes the label
        // IDS_NET_TR_FIRST.
        for (uint32_t i = 3; failed && i < net::kTokenRingCounters; ++i) post(IDS_NET_TR_FIRST + (i - 3), a->token_ring, i);
    }
}
