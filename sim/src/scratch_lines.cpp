// The DMA page, POST and scratch ports at 80h-8Fh. No line describes them:
// every machine has them.
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

bool wire(const MachineBuild& b) {
    b.models.scratch = std::make_unique<ScratchPorts>(0x80);
    b.models.ports.claim(0x80, 16, b.models.scratch.get());
    return true;
}

}  // namespace

constinit const DeviceTable kScratchDevice{{}, wire};

}  // namespace sim
