// The serial ports of a simulated machine: a 16550 UART model per port on the
// port bus, each wired to what its connector holds, and the machine's serial
// back end (plat::CommBackend) over the same models. A line opened through
// the back end acts as the system's interrupt-driven driver does: it programs
// the UART and takes what the UART receives while its receive interrupt can
// reach the processor (IER bit 0, OUT2 on, not in loop-back mode). So a byte
// that a test sends at register level and one sent through the line meet the
// same model, and both loop-backs agree.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/comm.h"
#include "sim/comm_description.h"
#include "sim/port_bus.h"

namespace sim {

class Uart16550;
class ModemModel;
class ModemLine;

// What a connector holds: it hears the bytes the UART sends and sets the
// modem-status lines it sees.
class SerialPeer {
public:
    virtual ~SerialPeer() = default;
    virtual void receive(Uart16550& from, uint8_t byte) = 0;
    // The upper nibble of the modem status register, from the UART's MCR.
    virtual uint8_t lines(const Uart16550& from) const = 0;
};

class Uart16550 : public PortDevice {
public:
    explicit Uart16550(const ComPortDesc& d) : d_(d) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    const ComPortDesc& desc() const { return d_; }
    void attach(SerialPeer* peer) { peer_ = peer; }
    // A byte arriving at the connector (from the peer).
    void arrive(uint8_t byte);
    uint8_t mcr() const { return mcr_; }
    uint16_t divisor() const { return uint16_t(dll_ | dlm_ << 8); }
    // The driver's receive queue while a line has the port open.
    void set_driver(std::deque<uint8_t>* queue);
    // Every byte written to the transmit holding register, with the divisor
    // it went out at (tests).
    const std::vector<std::pair<uint16_t, uint8_t>>& sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    // Programs the UART as the driver does at open and at each set-up.
    void program(const plat::CommDcb& dcb);
    // The loop-back mode as the driver sets it for a line (the kernel's
    // TIOCM_LOOP): the driver then takes what the UART receives although its
    // interrupt cannot reach the processor.
    void set_driver_loopback(bool on);
    void release();
    uint8_t modem_status() const;

private:
    void receive(uint8_t byte);
    void store(unsigned reg, uint8_t value);
    bool interrupts_reach() const { return (ier_ & 1) && (mcr_ & 0x08) && !(mcr_ & 0x10); }
    bool driver_takes() const { return driver_ && (driver_loopback_ || interrupts_reach()); }
    void drain();

    ComPortDesc d_;
    SerialPeer* peer_ = nullptr;
    std::deque<uint8_t> rx_;
    std::deque<uint8_t>* driver_ = nullptr;
    std::vector<std::pair<uint16_t, uint8_t>> sent_;
    bool driver_loopback_ = false;
    uint8_t dll_ = 12, dlm_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0, fcr_ = 0;
};

// The ports of a machine: their UARTs, plugs and the back end.
class SimComm : public plat::CommBackend {
public:
    SimComm(const CommDescription& d, PortBus& bus, std::recursive_mutex& mu);
    ~SimComm() override;
    std::vector<plat::CommPortInfo> ports() override;
    std::unique_ptr<plat::CommLine> open(unsigned number, uint32_t* error) override;
    Uart16550* uart(unsigned number);
    // What the modem behind a port was sent, and the commands it answered.
    const std::vector<std::string>& modem_commands(unsigned number);
    ModemModel* modem(unsigned number);
    bool isdn_adapter(plat::IsdnAdapterInfo* info) override;

private:
    struct Port;
    std::recursive_mutex& mu_;
    std::unique_ptr<ModemLine> line_;
    std::vector<std::unique_ptr<Port>> ports_;
    bool isdn_;
    plat::IsdnAdapterInfo isdn_adapter_;
};

}  // namespace sim
