// This machine without its SCSI units, for tests whose code walks the SCSI
// buses: no test reaches this machine's disks.
#pragma once
#include <memory>

#include "forwarding_machine.h"

namespace vsltest {

class HostWithoutScsi : public ForwardingMachine {
public:
    HostWithoutScsi() : ForwardingMachine(plat::make_host_machine()) {}
    plat::StorageBackend* storage() override { return nullptr; }
    plat::DiskBackend* disks() override { return nullptr; }
};

}  // namespace vsltest
