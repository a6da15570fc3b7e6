#include <cstdlib>
#include <ctime>

#include "kernel_context.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace memk {

uint8_t UtilPortIo::InByte(uint16_t port) { return Zvx_InportByte(port); }

void UtilPortIo::OutByte(uint16_t port, uint8_t value) { Zvx_OutportByte(port, value); }

void StandardKernelServices::Delay(uint32_t milliseconds) { DelayMilli(milliseconds); }

// Both reseed the process's C library generator, as the hooks were designed
// to; two calls in the same second give the same value.
uint32_t StandardKernelServices::RandomRepeatCount() { return ClockSeededRandom() % 16; }

uint32_t StandardKernelServices::ClockSeededRandom() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<uint32_t>(std::rand());
}

uint32_t* StandardKernelServices::AllocPageBuffer() {
    plat::MemHandle handle = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit, kPageBytes);
    if (!handle) return nullptr;
    auto* words = static_cast<uint32_t*>(plat::mem_lock(handle));
    if (!words) plat::mem_free(handle);
    return words;
}

void StandardKernelServices::FreePageBuffer(uint32_t* buffer) {
    plat::MemHandle handle = plat::mem_handle_of(buffer);
    if (!handle) return;
    plat::mem_unlock(handle);
    plat::mem_free(handle);
}

}  // namespace memk
