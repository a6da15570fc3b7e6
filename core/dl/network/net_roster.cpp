/*
 * Lists the adapter tests as table rows, each pairing a test's name and keyword with the function
 * that makes it and the one that decides whether a device gets it. The device's own selection
 * makes that decision, so a row here only makes a test available.
 */
#include "net_roster.h"

#include "net_bist.h"
#include "net_cable.h"
#include "net_ids.h"
#include "net_irq.h"
#include "net_led.h"
#include "net_ping.h"
#include "net_rom.h"
#include "net_speed.h"
#include "net_wake.h"

namespace {

// Turns a test kind into a plain function the table can hold. The cast is unchecked, so the table
// may only be used with NetDevice objects.
template <NetTestKind Kind>
bool Offered(const DiagnosticDevice& device) {
    return static_cast<const NetDevice&>(device).Offers(Kind);
}

// No network test is part of a quick run.
const DLTestRow kAdapterTests[] = {
    {IDS_KEY_NET_BIST, IDS_NET_BIST_TEST, false, true, MakeTest<NetBISTTest, NetDevice>, Offered<NetTestKind::Bist>},
    {IDS_KEY_NET_ROM, IDS_NET_ROM_TEST, false, true, MakeTest<NetROMTest, NetDevice>, Offered<NetTestKind::Rom>},
    {IDS_KEY_NET_IRQ, IDS_NET_IRQ_TEST, false, true, MakeTest<NetIRQTest, NetDevice>, Offered<NetTestKind::Irq>},
    {IDS_KEY_NET_PING, IDS_NET_PING_TEST, false, true, MakeTest<NetPingTest, NetDevice>, Offered<NetTestKind::Ping>},
    {IDS_KEY_NET_MP, IDS_NET_MP_TEST, false, false, MakeTest<NetMPTest, NetDevice>, Offered<NetTestKind::MagicPacket>},
    {IDS_KEY_NET_CABLE, IDS_NET_CABLE_TEST, false, true, MakeTest<NetCableTest, NetDevice>, Offered<NetTestKind::Cable>},
    {IDS_KEY_NET_SPEED, IDS_NET_SPEED_TEST, false, true, MakeTest<NetSpeedTest, NetDevice>, Offered<NetTestKind::Speed>},
    {IDS_KEY_NET_LED, IDS_NET_LED_TEST, false, false, MakeTest<NetLEDTest, NetDevice>, Offered<NetTestKind::Led>},
};

}  // namespace

const DLTestTable kNetAdapterTests = kAdapterTests;
