/*
 * Holds the table of tests an IEEE 1394 adapter offers; each row carries the MakeTest instance
 * that builds its test class.
 */
#include "firew_roster.h"

#include "firew_host_adapter.h"
#include "firew_ids.h"
#include "firew_port_count.h"

namespace {

const DLTestRow kAdapterTests[] = {
    {IDS_FW_HOST_ADAPTER_KEY, IDS_FW_HOST_ADAPTER_TEST, true, true, MakeTest<HostAdapterTest, FirewireAdapter>},
    {IDS_FW_PORT_COUNT_KEY, IDS_FW_PORT_COUNT_TEST, false, true, MakeTest<PortCountTest, FirewireAdapter>},
};

}  // namespace

const DLTestTable kFirewireAdapterTests = kAdapterTests;
