// The ACPI power-management block: PM1 status (base+0, write 1 to clear),
// PM1 enable (base+2), PM1 control (base+4) and the 24-bit PM timer
// (base+8). Setting the sleep-enable bit never sleeps or powers anything
// off: the request is recorded with its sleep type, for tests to see.
#pragma once
#include <cstdint>

#include "sim/port_bus.h"

namespace sim {

class AcpiPm : public PortDevice {
public:
    explicit AcpiPm(uint16_t base) : base_(base) {}
    uint16_t base() const { return base_; }
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    uint16_t enable() const { return enable_; }
    unsigned sleep_requests() const { return sleep_requests_; }
    unsigned last_sleep_type() const { return last_sleep_type_; }

private:
    uint8_t reg_byte(unsigned off) const;
    void put_byte(unsigned off, uint8_t v);

    uint16_t base_;
    uint16_t status_ = 0, enable_ = 0, control_ = 0;
    unsigned sleep_requests_ = 0;
    unsigned last_sleep_type_ = 0;
};

}  // namespace sim
