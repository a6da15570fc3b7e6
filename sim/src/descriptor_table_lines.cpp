// The gdt-free line and the descriptor table whose selectors the driver
// lends.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

void gdt_free_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: gdt-free <selector>...");
    d.gdt_free.clear();
    for (size_t i = 1; i < t.size(); ++i) {
        uint16_t s = static_cast<uint16_t>(number(t[i].text, 0xFFF8, "selector"));
        if (s & 7) fail("a selector is a multiple of 8");
        if (s < 0x80) fail("selectors below 80h belong to the system");
        d.gdt_free.push_back(s);
    }
}

constexpr LineParser kLines[] = {
    {"gdt-free", gdt_free_line},
};

uint32_t low_addr_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    m.gdt = std::make_unique<DescriptorTable>(b.d.gdt_free);
    // Selector 40h reaches the BIOS data area: its base is where that area
    // lives in this process.
    auto bda = DescriptorTable::make(low_addr_of(m.mem->at(0x400, 0x100)), 0xFFFF, 0x93, 0x00);
    m.gdt->set(0x40, bda.data());
    return true;
}

}  // namespace

constinit const DeviceTable kDescriptorTableDevice{kLines, wire};

}  // namespace sim
