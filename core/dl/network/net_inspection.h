// The adapter inspection: the viewer's network devices joined to the
// records (Windows 2000 and later create them; NT 4.0 and 9x match each
// device to a record the stack built).
#pragma once
#include <string>

#include "net_information.h"
#include "net_viewer.h"

namespace net {

// The driver's version text: what its kernel module declares, else what
// the driver reports for the interface (where one is named), else the
// kernel's release for a driver that came with the kernel; "" when the
// machine knows none. Driver files here carry no version data of their own.
std::string DriverFileVersion(const std::string& driver, const std::string& interface_name = {});
// The 6-byte NetBIOS adapter status address; false without NetBIOS.
bool NetBiosAdapterStatus(unsigned lan_adapter, uint8_t address[6]);

// One pass over the viewer's devices into info's records.
void InspectAdapters(NetworkInformation& info, NetViewer& viewer);
// With the viewer the running family's agent picks.
void InspectAdapters(NetworkInformation& info);

}  // namespace net
