// Byte access at a 32-bit linear address, as ROM code running in the
// machine sees memory: the machine's own memory where the address falls in
// it, else the process memory behind the address (a caller's buffer below
// 4 GiB). Process memory is reached only through checked copies, so a bad
// address from a descriptor or a register fails instead of faulting.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/phys_memory.h"

namespace sim {

bool linear_read(const PhysMemory& mem, uint32_t linear, void* buf, size_t len);
bool linear_write(PhysMemory& mem, uint32_t linear, const void* buf, size_t len);

}  // namespace sim
