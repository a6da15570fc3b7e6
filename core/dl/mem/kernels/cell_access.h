// Cell-access policies of the block kernels.
//
// A kernel reads and writes its block only through a policy object with
//   uint32_t Read(const uint32_t* cell)
//   void Write(uint32_t* cell, uint32_t value)
//   void CopyPage(uint32_t* page, const uint32_t* buffer)   // 4 KB, one copy
// so tests can put injected faults between the kernel and its memory.
// VolatileCells makes every read and write one 32-bit access that the
// compiler may not merge, reorder against other cell accesses, drop or serve
// from a register. The production policy, WideCells, runs the kernels' phases
// through the line loops of wide_ops.h and its single accesses as
// VolatileCells does.
#pragma once
#include <concepts>
#include <cstdint>
#include <cstring>

#include "kernel_context.h"
#include "platform/hardware.h"
#include "wide_ops.h"

namespace memk {

struct VolatileCells {
    uint32_t Read(const uint32_t* cell) const { return *static_cast<const volatile uint32_t*>(cell); }
    void Write(uint32_t* cell, uint32_t value) const { *static_cast<volatile uint32_t*>(cell) = value; }
    void CopyPage(uint32_t* page, const uint32_t* buffer) const { std::memcpy(page, buffer, kPageBytes); }
};

struct WideCells : VolatileCells {
    static constexpr bool kWide = true;
    const WideOps* ops = &ActiveWideOps();
};

// A policy whose phases run through the line loops.
template <class Cells>
concept WidePolicy = requires(const Cells& c) {
    requires Cells::kWide;
    { c.ops } -> std::convertible_to<const WideOps*>;
};

// The cells of a simulated machine's memory reached through the machine's
// reads and writes, which show its cells' injected faults. A cell that is
// not the machine's is reached directly.
struct MachineCells {
    uint32_t Read(const uint32_t* cell) const {
        plat::Machine& machine = plat::machine();
        uint32_t phys = 0, value = 0;
        if (machine.mem_physical_of(cell, &phys) && machine.mem_read(phys, &value, sizeof value)) return value;
        return VolatileCells{}.Read(cell);
    }
    void Write(uint32_t* cell, uint32_t value) const {
        plat::Machine& machine = plat::machine();
        uint32_t phys = 0;
        if (!machine.mem_physical_of(cell, &phys) || !machine.mem_write(phys, &value, sizeof value))
            VolatileCells{}.Write(cell, value);
    }
    void CopyPage(uint32_t* page, const uint32_t* buffer) const {
        plat::Machine& machine = plat::machine();
        uint32_t phys = 0;
        if (!machine.mem_physical_of(page, &phys) || !machine.mem_write(phys, buffer, kPageBytes))
            VolatileCells{}.CopyPage(page, buffer);
    }
};

}  // namespace memk
