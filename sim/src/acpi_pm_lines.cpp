// The acpi-pm line and the power-management block it places.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

void acpi_pm_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "acpi-pm <port>|none");
    if (lower(t[1].text) == "none") d.acpi_pm.reset();
    else d.acpi_pm = static_cast<uint16_t>(number(t[1].text, 0xFFF0, "port"));
}

constexpr LineParser kLines[] = {
    {"acpi-pm", acpi_pm_line},
};

bool wire(const MachineBuild& b) {
    // Without a described port no model is made, and models.acpi stays as it was.
    if (!b.d.acpi_pm) return true;
    b.models.acpi = std::make_unique<AcpiPm>(*b.d.acpi_pm);
    // Twelve ports cover offsets 0 to 11: three 16-bit registers, a gap at 6 and 7 that reads FFh,
    // then the four timer bytes.
    b.models.ports.claim(*b.d.acpi_pm, 12, b.models.acpi.get());
    return true;
}

}  // namespace

constinit const DeviceTable kAcpiPmDevice{kLines, wire};

}  // namespace sim
