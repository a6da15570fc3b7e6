/*
 * Fails without an adapter record on every family; where a device state exists, one that cannot be
 * read or holds no value fails just as a reported problem does.
 */
#include "net_bist.h"

#include "net_ids.h"

bool NetBISTTest::CreateTestRecord() { return CreateRecord({.key2 = 5, .displayMask = kNetAllLevels}); }

int32_t NetBISTTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    const net::NetOsVersion os = net::NetOsVersion::Current();
    if (!os.IsNT4() && !os.IsWin9x()) return 1;
    bool problem = false, present = false;
    if (!ReadNetDeviceProblem(*a, os, &problem, &present) || !present || problem) return Fail();
    return 1;
}
