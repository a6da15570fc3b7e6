// The memory lines (memory, memory-stuck, memory-coupling, memory-alias)
// and the machine's physical memory with its faults.
#include <cstdio>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// The physical address of a memory cell: 4-byte aligned, above the first
// MiB (which holds the firmware's areas).
uint32_t cell_address(const std::string& s) {
    // The upper limit is the last multiple of 4 below 4 GiB, so the cast to 32 bits loses nothing.
    const auto a = static_cast<uint32_t>(number(s, 0xFFFFFFFCull, "address"));
    if (a & 3) fail("'" + s + "' is not the address of a cell (a multiple of 4)");
    if (a < 0x100000) fail("'" + s + "' lies in the first MiB, which holds the firmware's areas");
    return a;
}

void memory_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "memory <size, e.g. 4M>");
    d.memory = size_value(t[1].text);
    // Both ends are allowed: 1u << 20 is 1M and 256u << 20 is 256M.
    if (d.memory < (1u << 20) || d.memory > (256u << 20)) fail("memory must be 1M to 256M");
}

void memory_stuck_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 4, 4, "memory-stuck <address> <bit 0-31> 0|1");
    MemoryFault f;
    f.address = cell_address(t[1].text);
    // The mask holds the one faulty bit and the value is that bit already in place: bit 3 stuck at
    // 1 gives mask 8 and value 8, stuck at 0 gives mask 8 and value 0.
    f.mask = 1u << number(t[2].text, 31, "bit");
    f.value = number(t[3].text, 1, "bit value") ? f.mask : 0;
    d.memory_faults.push_back(f);
}

void memory_coupling_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 4, 4, "memory-coupling <aggressor> <victim> <bit 0-31>");
    MemoryFault f;
    f.kind = MemoryFault::Kind::Coupling;
    f.address = cell_address(t[1].text);
    f.other = cell_address(t[2].text);
    f.mask = 1u << number(t[3].text, 31, "bit");
    if (f.address == f.other) fail("a cell cannot couple to itself");
    d.memory_faults.push_back(f);
}

void memory_alias_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 4, "memory-alias <address> <address it reaches> [size]");
    MemoryFault f;
    f.kind = MemoryFault::Kind::Alias;
    f.address = cell_address(t[1].text);
    f.other = cell_address(t[2].text);
    if (t.size() == 4) f.size = size_value(t[3].text);
    // Without a size on the line the default of MemoryFault stands, and it passes the same check.
    if (f.size == 0 || f.size % 4) fail("an alias covers whole cells (a multiple of 4 bytes)");
    const uint64_t a = f.address, o = f.other, n = f.size;
    // The ranges are half-open and the sums 64-bit, so nothing wraps. With 1000h bytes, 200000h
    // and 201000h only touch and are accepted; 200000h and 200FFCh share a cell and are refused.
    if (a < o + n && o < a + n) fail("an alias cannot overlap the cells it reaches");
    if (a + n > 0x100000000ull || o + n > 0x100000000ull) fail("the alias runs past 4 GiB");
    d.memory_faults.push_back(f);
}

constexpr LineParser kLines[] = {
    {"memory", memory_line},
    {"memory-stuck", memory_stuck_line},
    {"memory-coupling", memory_coupling_line},
    {"memory-alias", memory_alias_line},
};

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    const Description& d = b.d;
    // A size of 0 afterwards is how a failed reservation shows. The faults are checked here and
    // not as their lines are read, because the memory line that sets the size may come after them.
    m.mem = std::make_unique<PhysMemory>(d.memory);
    if (m.mem->size() == 0) return b.refuse(d.file + ": cannot reserve " + std::to_string(d.memory) + " bytes of machine memory");
    for (const MemoryFault& f : d.memory_faults) {
        // An alias covers its whole size, the other kinds one cell of 4 bytes. A stuck bit has no
        // second address, so f.other is left unchecked for it.
        const uint32_t n = f.kind == MemoryFault::Kind::Alias ? f.size : 4;
        const bool other = f.kind != MemoryFault::Kind::Stuck;
        if (!m.mem->contains(f.address, n) || (other && !m.mem->contains(f.other, n))) {
            char text[96];
            std::snprintf(text, sizeof text, ": the memory fault at %Xh lies outside the machine's memory",
                          f.address);
            return b.refuse(d.file + text);
        }
    }
    m.mem->set_faults(d.memory_faults);
    return true;
}

}  // namespace

constinit const DeviceTable kMemoryDevice{kLines, wire};

}  // namespace sim
