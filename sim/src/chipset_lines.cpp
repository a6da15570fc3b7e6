// The chipset line and the memory chipset's ports, register block and
// error status registers.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Letters of either case are accepted and add up over several lines. The word ports gives the
// chipset without any error register kinds.
void chipset_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "chipset <kinds A-L>|ports");
    d.chipset = true;
    if (lower(t[1].text) != "ports") {
        for (char c : t[1].text) {
            const char k = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (k < 'A' || k > 'L') fail("chipset kinds are letters A to L, or ports");
            d.chipset_kinds += k;
        }
    }
}

constexpr LineParser kLines[] = {
    {"chipset", chipset_line},
};

// Builds nothing unless the description has a chipset line.
bool wire(const MachineBuild& b) {
    if (!b.d.chipset) return true;
    MachineModels& m = b.models;
    m.chipset_ports = std::make_unique<ChipsetPorts>();
    for (uint16_t p : ChipsetPorts::kPorts) m.ports.claim(p, 1, m.chipset_ports.get());
    m.chipset_block = std::make_unique<ChipsetBlock>();
    m.chipset_errors = std::make_unique<ChipsetErrors>(m.pci);
    for (char k : b.d.chipset_kinds) m.chipset_errors->configure(k);
    // The hook goes in after the kinds are configured, so the PCI bus gets a model whose masks are
    // complete.
    m.pci.set_hook(m.chipset_errors.get());
    return true;
}

}  // namespace

constinit const DeviceTable kChipsetDevice{kLines, wire};

}  // namespace sim
