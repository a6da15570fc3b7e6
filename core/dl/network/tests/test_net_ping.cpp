// The ping test's choice of target and its initial address text.
#include <gtest/gtest.h>

#include <cstdio>

#include "net_ids.h"
#include "net_ping.h"

namespace {

// Checks two pure functions on records built by hand: which address a ping goes to, and which text
// the address field starts with. WithServers gives each record an address of its own and the named
// servers; an empty dhcp leaves that list empty.
net::AdapterRecord WithServers(const char* echo, const char* dhcp) {
    net::AdapterRecord a;
    std::snprintf(a.echo_server, sizeof a.echo_server, "%s", echo);
    if (dhcp[0]) a.dhcp_server.append_text(dhcp, "");
    a.ip.append_text("10.1.2.3", "255.0.0.0");
    return a;
}

TEST(NetPing, TheTargetPerLevelAndBoxes) {
    // Both servers are present, so the choice alone decides. At a factory level the local box
    // beats the echo server, which beats the DHCP server, and the typed text comes last.
    const net::AdapterRecord both = WithServers("10.9.9.9", "10.8.8.8");
    const struct {
        const char* name;
        PingChoice c;
        const char* target;
    } cases[] = {
        {"end user at the initial text", {false, true, true, false, kNetInitialPingAddress}, kNetInitialPingAddress},
        {"end user typed", {false, true, true, false, "10.7.7.7"}, "10.7.7.7"},
        {"end user empty text", {false, true, true, false, ""}, kNetInitialPingAddress},
        {"factory defaults", {true, true, true, false, "10.7.7.7"}, "10.9.9.9"},
        {"factory local", {true, true, true, true, "10.7.7.7"}, kNetInitialPingAddress},
        {"factory no local no echo server", {true, true, false, false, "10.7.7.7"}, "10.8.8.8"},
        {"factory none checked", {true, false, false, false, "10.7.7.7"}, "10.7.7.7"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChoosePingTarget(both, c.c), c.target) << c.name;
}

TEST(NetPing, TheInitialAddressIsPaddedTo17) {
    net::NetSettings none;
    EXPECT_EQ(InitialPingAddress(WithServers("", ""), none), "127.000.000.001  ");
    EXPECT_EQ(InitialPingAddress(WithServers("10.9.9.9", ""), none), "10.9.9.9         ");
    // The DHCP server is not tried unless the settings allow echoes to it.
    net::AdapterRecord dhcp = WithServers("", "10.8.8.8");
    // Enabled and connected, so only the settings' permission is missing.
    dhcp.dhcp_enabled = 1;
    dhcp.connected = 1;
    EXPECT_EQ(InitialPingAddress(dhcp, none), "127.000.000.001  ");
}

}  // namespace
