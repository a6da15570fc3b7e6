/*
 * Compares the adapter's current link speed with the megabits in an edit field, prefilled from the
 * adapter record when the test is created.
 */
#include "net_speed.h"

#include <cstdlib>
#include <string>

#include "net_adapter_queries.h"
#include "net_ids.h"

bool NetSpeedTest::CreateTestRecord() { return CreateRecord({.key2 = 15, .displayMask = kNetAllLevels}); }

bool NetSpeedTest::AddControls() {
    speed_ = std::make_unique<ZVXEditText>(GetLibrary(), IDS_KEY_NET_SPEED);
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    const std::string mbps = std::to_string(a ? a->link_speed / 10000 : 0);
    return speed_->Add(IDS_NET_SPEED_TITLE, mbps.c_str(), kNetAllLevels, 0);
}

int32_t NetSpeedTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a || net::NetOsVersion::Current().IsWin9x()) return Fail();
    net::AdapterQueries q(a->ndis_name);
    // The record keeps units of 100 bit/s, so 1000000 is 100 megabits. If the adapter cannot be
    // opened, the recorded speed is compared.
    if (q.open()) a->link_speed = q.LinkSpeed();
    const long wanted = speed_ ? std::strtol(speed_->GetText(), nullptr, 10) : 0;
    return wanted == static_cast<long>(a->link_speed / 10000) ? 1 : Fail();
}
