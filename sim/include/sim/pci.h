// The PCI bus: functions with their configuration space, and configuration
// mechanism 1 (address register CF8h, data window CFCh-CFFh) in front of it.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

// One function's 256-byte configuration space. Bits not in the write mask
// keep their value on writes: the ids, class code and status read as
// built; the command register, cache line, latency timer, interrupt line,
// the base registers (to their size) and the device-specific area from 40h
// up take what is written.
class PciFunction {
public:
    PciFunction(uint8_t bus, uint8_t dev, uint8_t fn, const std::array<uint8_t, 256>& config);
    uint8_t bus() const { return bus_; }
    uint8_t dev() const { return dev_; }
    uint8_t fn() const { return fn_; }
    // The bus/device/function word: bus * 256 + device * 8 + function.
    uint16_t location() const { return static_cast<uint16_t>(bus_ << 8 | dev_ << 3 | fn_); }

    // A base register of `size` bytes (a power of two): writes keep the
    // address bits above the size only, as sizing software expects.
    void set_bar(unsigned index, bool io, uint32_t address, uint32_t size);

    // offset + width within one aligned double word (callers check).
    uint32_t read(unsigned offset, unsigned width) const;
    void write(unsigned offset, unsigned width, uint32_t value);
    // Stores bytes as they are, past the write mask (models of status bits).
    void poke(unsigned offset, unsigned width, uint32_t value);
    const std::array<uint8_t, 256>& config() const { return config_; }

private:
    uint8_t bus_, dev_, fn_;
    std::array<uint8_t, 256> config_;
    std::array<uint8_t, 256> wmask_{};
};

// A model that takes over some registers of the bus's functions (chipset
// status bits that a write of one clears, say). Answers true when it served
// the access itself.
class PciRegisterHook {
public:
    virtual ~PciRegisterHook() = default;
    virtual bool read(PciFunction& f, unsigned offset, unsigned width, uint32_t* value) = 0;
    virtual bool write(PciFunction& f, unsigned offset, unsigned width, uint32_t value) = 0;
};

class PciBus {
public:
    // The hook sees every access to a present function first (null: none).
    void set_hook(PciRegisterHook* hook) { hook_ = hook; }
    // Adds a function (replacing one at the same place).
    PciFunction& add(uint8_t bus, uint8_t dev, uint8_t fn, const std::array<uint8_t, 256>& config);
    PciFunction* find(unsigned bus, unsigned dev, unsigned fn);
    // False for a bad location, offset or width; an absent function reads
    // all ones and ignores writes (true).
    bool read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value);
    bool write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value);
    // Functions in bus, device, function order.
    std::vector<PciFunction*> functions();
    unsigned last_bus() const;

    static bool valid(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width);

private:
    std::map<uint16_t, std::unique_ptr<PciFunction>> functions_;  // by location
    PciRegisterHook* hook_ = nullptr;
};

// Configuration mechanism 1. CF8h takes double-word accesses only (a byte
// at CF9h is the reset control register, recorded and otherwise ignored);
// CFCh-CFFh reach the register CF8h selects when its bit 31 is set.
class PciConfigMechanism1 : public PortDevice {
public:
    explicit PciConfigMechanism1(PciBus& bus) : bus_(bus) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool wide() const override { return true; }
    uint32_t address() const { return address_; }
    uint8_t reset_control() const { return reset_control_; }

private:
    PciBus& bus_;
    uint32_t address_ = 0;
    uint8_t reset_control_ = 0;
};

}  // namespace sim
