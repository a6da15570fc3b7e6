/*
 * Writes the link state it finds into the library's shared adapter record; a driver that cannot be
 * opened counts as no link.
 */
#include "net_cable.h"

#include "net_adapter_queries.h"
#include "net_ids.h"

bool NetCableTest::CreateTestRecord() { return CreateRecord({.key2 = 14, .displayMask = kNetAllLevels}); }

void NetCableTest::BeforeAttempt(int32_t attempt) {
    // Attempt 0 runs without a prompt.
    if (attempt > 0) PromptOkId(IDS_NET_ATTACH_CABLE);
}

int32_t NetCableTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    if (!a->cable) return 1;
    if (net::NetOsVersion::Current().IsWin9x()) return Fail();
    net::AdapterQueries q(a->ndis_name);
    a->connected = q.open() && q.Connected();
    return a->connected ? 1 : Fail();
}
