/*
 * Passes when the adapter's record holds a non-empty interrupt text, and fails without a record.
 */
#include "net_irq.h"

#include "net_ids.h"

bool NetIRQTest::CreateTestRecord() {
    return CreateRecord({.key2 = 4, .multiThread = true, .displayMask = kNetAllLevels});
}

int32_t NetIRQTest::Check() {
    BeginCheck();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    return a && a->interrupt_text[0] ? 1 : Fail();
}
