// The echo helpers against the echo-server model in a peer namespace the
// test makes (a veth pair between two fresh network namespaces), and their
// time-outs on a silent peer. Skipped where namespaces cannot be made.
#include <gtest/gtest.h>

#include "net_helpers.h"
#include "net_namespace.h"
#include "sim/echo_server.h"

namespace net {
namespace {

constexpr const char* kPeer = "10.211.0.2";
constexpr uint16_t kSilentUdp = 65300, kSilentTcp = 65301;

bool start_peer() {
    static sim::EchoServerModel answering, silent;
    std::string error;
    sim::EchoServerOptions o;
    o.address = kPeer;
    if (!answering.start(o, &error)) return false;
    o.udp_port = kSilentUdp, o.tcp_port = kSilentTcp, o.silent = true;
    return silent.start(o, &error);
}

TEST(NetNamespace, TheHelpersReachTheModelAndTimeOutOnASilentPeer) {
    std::string why;
    const int rc = nettest::run_with_peer(start_peer, [] {
        int failed = 0, bit = 1;
        auto check = [&](bool ok) {
            if (!ok) failed |= bit;
            bit <<= 1;
        };
        // The pair's carrier comes up a moment after both ends are up.
        for (int i = 0; i < 50 && !SendRawEcho(1, kPeer, nullptr, 100); ++i) {
        }
        std::string found;
        check(cEchoServer().Find(&found, kPeer, kEchoUdpPort, 1000) && found == kPeer);
        const uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
        check(cEchoServer().RequestWake(kPeer, mac, 30, 2, 60));
        check(cEchoServer().RequestEcho(kPeer));
        check(cEchoServer().DatagramEcho(kPeer, 256));
        check(SendRawEcho(2, kPeer));
        const char* argv[] = {"ping", kPeer, "-n", "2", "-w", "1000"};
        check(cPing().Run(6, argv, 10));
        check(cBroadcast().Send(1, "10.211.0.255"));
        // The silent peer and an address nobody holds.
        check(!cEchoServer().Find(&found, kPeer, kSilentUdp, 100));
        check(!cEchoServer().DatagramEcho(kPeer, 64, kSilentUdp, 300));
        check(!cEchoServer().RequestWake(kPeer, mac, 1, 1, 1, kSilentTcp, 300));
        check(!SendRawEcho(1, "10.211.0.9", nullptr, 300));
        const char* lost[] = {"ping", "10.211.0.9", "-n", "1", "-w", "300"};
        check(!cPing().Run(6, lost, 10));
        check(SendRawEcho(0, "10.211.0.9"));  // no echo asked: nothing to miss
        return failed;
    }, &why);
    if (rc == nettest::kSkipStatus) GTEST_SKIP() << why;
    EXPECT_EQ(rc, 0) << "failed checks (bit n: the n-th check): " << rc;
}

}  // namespace
}  // namespace net
