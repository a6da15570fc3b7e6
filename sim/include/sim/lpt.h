// Parallel ports: the register set of a PC's LPT port (data, status and
// control; the EPP address and data registers; the ECP FIFO and extended
// control register at base + 400h), what is plugged into it (nothing, a
// passive loop-back plug, the active PLUX 537 and PLUX 901 fixtures), and
// the board ports the parallel tests reach. The machine's ports are also
// its parallel back end (platform/parallel.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/parallel.h"
#include "sim/lpt_description.h"
#include "sim/port_bus.h"

namespace plat {
class Machine;
}

namespace sim {

class LptPort : public PortDevice {
public:
    explicit LptPort(const LptDesc& d) : d_(d) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    const LptDesc& desc() const { return d_; }
    uint8_t data_latch() const { return data_; }
    uint8_t control_latch() const { return control_; }
    // Bytes the fixture received over the port, any mode.
    unsigned received() const { return received_; }
    // Accesses that changed an output register (data, control, EPP, ECP).
    unsigned writes() const { return writes_; }

private:
    enum class Mode { idle, toggle, mirror, answer, nibbles, std_write, std_read, epp, cmd10 };
    uint8_t status();
    uint8_t cable_data();
    uint8_t read_data();
    void control_written(uint8_t before, uint8_t now);
    void strobe_537();
    uint8_t corrupt(const char* fault, uint8_t byte) const { return d_.fixture_fault == fault ? byte ^ 0x01 : byte; }
    uint8_t pop(std::deque<uint8_t>& q, const char* fault);

    LptDesc d_;
    uint8_t data_ = 0, control_ = 0, ecr_ = 0x15, epp_address_ = 0;
    Mode mode_ = Mode::idle;
    bool toggle_high_ = false;
    uint8_t nibble_byte_ = 0, nibble_ = 0;
    unsigned nibble_phase_ = 0, answer_reads_ = 0;
    uint8_t drive_ = 0xFF;  // what the fixture drives on the data lines
    bool fresh_ = false;    // the next exchange write starts a new transfer
    std::deque<uint8_t> standard_, epp_, ecp_;
    unsigned received_ = 0, writes_ = 0;
};

// Cable sense (FA31h bit 0 switches it on, FA39h bit 0 reads 0 with a cable)
// and the latches 65h and 102h, which keep what is written.
class LptBoardPorts : public PortDevice {
public:
    explicit LptBoardPorts(bool cable) : cable_(cable) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    uint8_t value(uint16_t port) const;
    unsigned writes(uint16_t port) const;

private:
    bool cable_;
    uint8_t fa31_ = 0, p65_ = 0, p102_ = 0;
    unsigned w_fa31_ = 0, w_65_ = 0, w_102_ = 0;
};

// The machine's ports as the platform's parallel back end; registers reach
// the models through the machine's port bus.
class SimParallel : public plat::ParallelBackend {
public:
    SimParallel(plat::Machine& machine, std::vector<LptPort*> ports) : machine_(machine), ports_(std::move(ports)) {}
    std::vector<plat::ParallelPortInfo> ports() override;
    plat::ParallelClaim claim(uint16_t base, uint32_t timeout_ms) override;
    void release(uint16_t base) override;
    bool read(uint16_t base, uint16_t offset, uint8_t* value) override;
    bool write(uint16_t base, uint16_t offset, uint8_t value) override;
    bool control_reads_hardware(uint16_t base) override;
    // Claims taken and not yet released, for tests.
    unsigned claims() const { return claims_; }

private:
    LptPort* find(uint16_t base) const;
    plat::Machine& machine_;
    std::vector<LptPort*> ports_;
    std::atomic<unsigned> claims_{0};
};

}  // namespace sim
