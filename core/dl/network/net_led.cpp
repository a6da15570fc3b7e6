#include "net_led.h"

#include <string>

#include "net_helpers.h"
#include "net_ids.h"

bool NetLEDTest::CreateTestRecord() { return CreateRecord({.key2 = 13, .displayMask = kNetAllLevels}); }

int32_t NetLEDTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    PromptOkId(IDS_NET_LED_WATCH);
    // Off this machine only to the test network the settings name: the DHCP
    // server when they allow it, else the echo target (loopback by default).
    const net::NetSettings settings = net::NetSettings::read();
    std::string target = a->dhcp_server.first().address;
    while (!target.empty() && target.back() == ' ') target.pop_back();
    if (!settings.echo_dhcp || target.empty()) target = settings.echo_target();
    const bool local = target.rfind("127.", 0) == 0;
    net::SendRawEcho(kNetLedEchoes, target, local ? nullptr : a->ip.first().address, 200);
    return PromptYesNoId(IDS_NET_LED_QUESTION, true) == kNetAnswerNo ? Fail() : 1;
}
