// Super I/O chips behind their configuration ports: an index and a data
// port, an entry sequence that opens the registers and an exit that closes
// them, logical devices selected through register 7, and id registers.
// While closed the data port reads FFh and index writes go nowhere, as on a
// board where nothing answers. Every write to a claimed port is traced.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

enum class SuperIoFamily {
    National,        // always open, logical devices
    NationalLegacy,  // always open, flat registers
    Smc,             // 55h 55h opens, AAh closes, logical devices
    SmcLegacy,       // the same keys, flat registers
    Winbond,         // 87h 87h opens, AAh closes
    Sis,             // key-port sequence and the 32-byte key; control bit 1 closes
    Via,             // open while the south bridge's configuration byte 85h has bit 1 set
};

struct SuperIoDesc {
    SuperIoFamily family = SuperIoFamily::Smc;
    uint16_t index = 0x2E;
    uint16_t entry = 0x2E;   // Smc, Winbond
    uint16_t exit = 0x2E;    // Smc, Winbond
    uint16_t key_port = 0x279;  // Sis
    uint8_t id_register = 0x20;
    std::vector<uint8_t> id;  // bytes from the id register up
    // Initial registers: (logical device, register) -> value; device FFh for
    // the global (or flat) registers.
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> registers;
};

class SuperIoChip : public PortDevice {
public:
    // `bridge_open` tells a VIA chip whether the bridge has opened it.
    SuperIoChip(const SuperIoDesc& d, std::function<bool()> bridge_open = {});
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    // Ports the chip answers on.
    std::vector<uint16_t> ports() const;
    const SuperIoDesc& desc() const { return d_; }
    bool open() const;
    // A register as the chip holds it (device FFh: global).
    uint8_t reg(uint8_t device, uint8_t r) const;
    void set_reg(uint8_t device, uint8_t r, uint8_t v);
    // Writes to any port of the chip, in order.
    const std::vector<std::pair<uint16_t, uint8_t>>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }

    static constexpr uint8_t kGlobal = 0xFF;
    // The ISA Plug and Play initiation key.
    static std::array<uint8_t, 32> pnp_key();

private:
    bool banked() const;
    uint8_t& slot(uint8_t r);
    SuperIoDesc d_;
    std::function<bool()> bridge_open_;
    bool open_ = false;
    uint8_t entry_count_ = 0;
    unsigned sis_stage_ = 0;  // key-port bytes seen, then key bytes
    uint8_t index_ = 0;
    uint8_t device_ = 0;
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> regs_;
    std::vector<std::pair<uint16_t, uint8_t>> trace_;
};

}  // namespace sim
