// Cell-access policies of the block kernels.
//
// A kernel reads and writes its block only through a policy object with
//   uint32_t Read(const uint32_t* cell)
//   void Write(uint32_t* cell, uint32_t value)
//   void CopyPage(uint32_t* page, const uint32_t* buffer)   // 4 KB, one copy
// so tests can put injected faults between the kernel and its memory. The
// production policy makes every read and write one 32-bit access that the
// compiler may not merge, reorder against other cell accesses, drop or serve
// from a register.
#pragma once
#include <cstdint>
#include <cstring>

#include "kernel_context.h"

namespace memk {

struct VolatileCells {
    uint32_t Read(const uint32_t* cell) const { return *static_cast<const volatile uint32_t*>(cell); }
    void Write(uint32_t* cell, uint32_t value) const { *static_cast<volatile uint32_t*>(cell) = value; }
    void CopyPage(uint32_t* page, const uint32_t* buffer) const { std::memcpy(page, buffer, kPageBytes); }
};

}  // namespace memk
