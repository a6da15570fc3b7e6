// The EISA system board's lines (eisa-id, cpu-step) and its id ports.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

void eisa_id_line(const std::string&, const std::vector<Token>& t, Description& d) {
    // The count of 5 includes the keyword itself, so the four bytes are tokens 1 to 4.
    need(t, 5, 5, "eisa-id <byte C80h> <byte C81h> <byte C82h> <byte C83h>");
    std::vector<uint8_t> b = byte_list(t, 1, 4);
    for (int i = 0; i < 4; ++i) d.eisa_id[i] = b[i];
    d.eisa_ports = true;
}

void cpu_step_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "cpu-step <word>");
    d.cpu_step = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "stepping"));
    // Either line alone is enough to have wire() claim the ports; the other value then stays as
    // the description had it.
    d.eisa_ports = true;
}

constexpr LineParser kLines[] = {
    {"eisa-id", eisa_id_line},
    {"cpu-step", cpu_step_line},
};

bool wire(const MachineBuild& b) {
    if (!b.d.eisa_ports) return true;
    MachineModels& m = b.models;
    // The model has to exist before the claims, which take a plain pointer to it, while m.eisa
    // keeps the ownership.
    m.eisa = std::make_unique<EisaIdPorts>(b.d.eisa_id, b.d.cpu_step);
    m.ports.claim(0xC80, 4, m.eisa.get());
    m.ports.claim(0x808, 2, m.eisa.get());
    m.ports.claim(0x820, 1, m.eisa.get());
    return true;
}

}  // namespace

constinit const DeviceTable kEisaIdDevice{kLines, wire};

}  // namespace sim
