// Drive-array controllers: a model of the controller (its logical and
// physical drives, the command blocks it carries out from the machine's
// memory) behind one of three exchanges: an EISA slot's doorbell mailbox,
// PCI port registers, or a register window in PCI memory space.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/array_description.h"
#include "sim/phys_memory.h"
#include "sim/port_bus.h"

namespace sim {

class ArrayController {
public:
    // Status bytes: 02h the controller is not active, 08h a bad unit or
    // address, 40h a medium error.
    enum Status : uint8_t { kOk = 0x00, kNotActive = 0x02, kBadRequest = 0x08, kMediumError = 0x40 };

    ArrayController(const ArrayControllerDesc& d, PhysMemory& memory);
    // Carries out the command block at a physical address; false when the
    // block is not in memory (nothing done).
    bool execute(uint32_t block_phys);
    // Carries out a command block (66 bytes) that a transport carried, its
    // data address an offset into `data`; returns the status byte, which
    // is also left in the block.
    uint8_t run(uint8_t* block, std::vector<uint8_t>& data);
    // The first bad block of a logical drive's or a physical drive's range.
    std::optional<uint32_t> bad_block(unsigned drive, uint32_t first, uint32_t count) const;
    std::optional<uint32_t> physical_bad_block(uint8_t bus, uint8_t target, uint32_t first, uint32_t count) const;
    const ArrayControllerDesc& desc() const { return d_; }
    // A logical drive's bytes, for tests.
    std::vector<uint8_t>& drive(unsigned n);
    std::vector<uint8_t>* physical(uint8_t bus, uint8_t target);
    unsigned commands() const { return commands_; }

private:
    struct Space;
    std::vector<uint8_t>& bytes(std::vector<uint8_t>& disk);
    uint8_t carry_out(uint8_t* b, Space& space);
    uint8_t transfer(Space& space, std::vector<uint8_t>& disk, uint32_t block, uint32_t count, uint32_t data,
                     uint32_t length, bool write, bool bad);
    uint8_t pass_through(Space& space, const uint8_t* b, uint32_t data, uint32_t length);

    ArrayControllerDesc d_;
    PhysMemory& memory_;
    std::vector<std::vector<uint8_t>> drives_;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> physical_;
    unsigned commands_ = 0;
};

// The controller's EISA slot ports: status C8Fh, doorbell C8Dh, mailbox
// C90h-C9Fh, interrupt control CC0h (from the slot's base).
class ArrayEisaPorts : public PortDevice {
public:
    explicit ArrayEisaPorts(ArrayController& c) : c_(c) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

private:
    ArrayController& c_;
    uint8_t mailbox_[16] = {};
    uint8_t interrupt_ = 0;
    bool complete_ = false;
};

// PCI port registers: inbound +4, outbound +8, interrupt mask +0Ch.
class ArrayPciPorts : public PortDevice {
public:
    explicit ArrayPciPorts(ArrayController& c) : c_(c) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool wide() const override { return true; }

private:
    ArrayController& c_;
    uint32_t outbound_ = 0, mask_ = 0;
};

// The machine's controllers, and their memory windows (mask +34h, inbound
// +40h, outbound +44h), which the machine's memory accesses reach first.
class ArrayControllers {
public:
    ArrayControllers(const ArrayDescription& d, PhysMemory& memory, PortBus& ports);
    // True when the range lies in a window (and was served there).
    bool window_read(uint32_t phys, void* buf, size_t len);
    bool window_write(uint32_t phys, const void* buf, size_t len);
    ArrayController& controller(size_t n) { return *controllers_.at(n); }
    size_t count() const { return controllers_.size(); }

    static constexpr uint32_t kWindowSize = 0x100;

private:
    struct Window {
        ArrayController* c;
        uint32_t base;
        uint32_t mask = 0, outbound = 0;
    };
    Window* window_at(uint32_t phys, size_t len);
    std::vector<std::unique_ptr<ArrayController>> controllers_;
    std::vector<std::unique_ptr<PortDevice>> ports_;
    std::vector<Window> windows_;
};

}  // namespace sim
