// The ohci-1394 line and the IEEE 1394 controllers on their PCI functions.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Attaches a controller to a PCI function that is already described. Both the pci line and the
// pci-bar line for register 0 must come earlier, because the checks here look only at what has
// been parsed so far.
void ohci_1394_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: ohci-1394 <bb:dd.f> [self-id=<address>] [nodes=<n>] [ports=<1-3>] [key=yes...]");
    PciFunctionDesc& p = pci_at(d, t[1].text);
    Ohci1394Desc o;
    o.bus = p.bus, o.dev = p.dev, o.fn = p.fn;
    auto a = attributes(t, 2, {"self-id", "nodes", "ports", "short-self-id", "self-id-error", "silent", "prefetchable"});
    if (a.count("self-id")) o.self_id_buffer = address(a["self-id"]);
    if (a.count("nodes")) o.nodes = static_cast<unsigned>(number(a["nodes"], 63, "node count"));
    if (a.count("ports")) o.ports = static_cast<unsigned>(number(a["ports"], 3, "port count"));
    if (a.count("short-self-id")) o.short_self_id = yes_no(a["short-self-id"]);
    if (a.count("self-id-error")) o.self_id_error = yes_no(a["self-id-error"]);
    if (a.count("silent")) o.silent = yes_no(a["silent"]);
    if (a.count("prefetchable")) o.prefetchable = yes_no(a["prefetchable"]);
    bool bar0 = false;
    for (const auto& b : p.bars) bar0 = bar0 || (b.index == 0 && !b.io && b.size >= Ohci1394::kRegisterBytes);
    if (!bar0) fail("an OHCI controller needs a memory base register 0 of 2K or more declared before it");
    d.ohci1394.push_back(o);
}

constexpr LineParser kLines[] = {
    {"ohci-1394", ohci_1394_line},
};

// Relies on m.pci already holding the functions with their base registers set, as the controller's
// address is read back from configuration space and not from the description.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    // In the order of the functions' pci lines.
    for (const PciFunctionDesc& f : b.d.pci)
        for (const Ohci1394Desc& o : b.d.ohci1394) {
            if (o.bus != f.bus || o.dev != f.dev || o.fn != f.fn) continue;
            PciFunction& fn = *m.pci.find(f.bus, f.dev, f.fn);
            // Bit 3 marks a memory base register as prefetchable. set_bar() leaves that bit clear
            // and masked against writes, so it takes poke(), which ignores the mask, to set it.
            if (o.prefetchable) fn.poke(0x10, 1, fn.read(0x10, 1) | 0x08);
            // The low four bits are flags and not address: a register reading E0000008h gives base
            // E0000000h. This also removes the prefetchable bit set just above.
            auto ohci = std::make_unique<Ohci1394>(o, fn.read(0x10, 4) & ~0xFu);
            const std::vector<uint8_t> ids = ohci->self_id_buffer();
            m.mem->write(o.self_id_buffer, ids.data(), ids.size());
            m.ohci.push_back(std::move(ohci));
        }
    return true;
}

}  // namespace

constinit const DeviceTable kOhci1394Device{kLines, wire};

}  // namespace sim
