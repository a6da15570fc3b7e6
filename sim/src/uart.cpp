/*
 * Simulates 16550 serial ports that can be driven in two ways: by register accesses through
 * port_in and port_out, or through the platform's CommLine interface, which SimLine puts on top of
 * the same registers. A sent byte goes to the peer (plug, cable end or modem); an incoming one
 * ends in the driver's queue or in the 16-byte receive FIFO. SimComm owns the ports and gives out
 * one SimLine at a time for each. That line owns the driver's queue, which the UART only points
 * to, so the line must detach it before it goes.
 */
#include "sim/uart.h"

#include "sim/modem_model.h"
#include "sim/traffic_record.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {
namespace {

constexpr uint32_t kErrorFileNotFound = 2, kErrorAccessDenied = 5;
constexpr size_t kFifoBytes = 16;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

class LoopbackPlug : public SerialPeer {
public:
    explicit LoopbackPlug(bool carrier) : carrier_(carrier) {}
    // Goes through arrive, not receive, so a broken line loses the echoed byte too.
    void receive(Uart16550& from, uint8_t byte) override { from.arrive(byte); }
    // RTS comes back as CTS and DTR as DSR, plus DCD when the plug carries it. With DTR and RTS
    // set (03h) this gives B0h, or 30h without carrier.
    uint8_t lines(const Uart16550& from) const override {
        const uint8_t m = from.mcr();
        return uint8_t((m & kMcrRts ? kMsrCts : 0) | (m & kMcrDtr ? kMsrDsr | (carrier_ ? kMsrDcd : 0) : 0));
    }

private:
    bool carrier_;
};

// One end of a null-modem cable: data and RTS/CTS, DTR/DSR+DCD crossed.
class CableEnd : public SerialPeer {
public:
    // Not owned. SimComm's constructor sets it once all ports exist; if the named peer is not
    // there it stays null, bytes are lost and the lines read 0.
    Uart16550* other = nullptr;
    void receive(Uart16550&, uint8_t byte) override {
        if (other) other->arrive(byte);
    }
    uint8_t lines(const Uart16550&) const override {
        if (!other) return 0;
        const uint8_t m = other->mcr();
        return uint8_t((m & kMcrRts ? kMsrCts : 0) | (m & kMcrDtr ? kMsrDsr | kMsrDcd : 0));
    }
};

}  // namespace

uint32_t Uart16550::port_in(uint16_t port, unsigned) {
    // While this bit of the line control register is set, offsets 0 and 1 reach the divisor latch
    // instead of the data and interrupt enable registers.
    const bool dlab = lcr_ & 0x80;
    switch (port - d_.base) {
    case 0:
        if (dlab) return dll_;
        if (rx_.empty()) return 0;
        {
            const uint8_t b = rx_.front();
            rx_.pop_front();
            return b;
        }
    case 1: return dlab ? dlm_ : ier_;
    // The top two bits report enabled FIFOs; the low ones say 04h for received data or 01h for
    // nothing pending. With FIFOs and the receive interrupt on, a waiting byte reads C4h and an
    // empty FIFO C1h.
    case 2: return uint8_t((fcr_ & 1 ? 0xC0 : 0) | (!rx_.empty() && (ier_ & 1) ? 0x04 : 0x01));
    case 3: return lcr_;
    case 4: return mcr_;
    // The transmitter reads as empty at every moment, since port_out hands each byte on at once.
    case 5: return uint8_t(0x60 | (rx_.empty() ? 0 : 1));
    case 6: return modem_status();
    default: return scr_;
    }
}

void Uart16550::port_out(uint16_t port, unsigned, uint32_t value) {
    const uint8_t v = uint8_t(value);
    const bool dlab = lcr_ & 0x80;
    switch (port - d_.base) {
    case 0:
        if (dlab) {
            dll_ = v;
            return;
        }
        // Recorded before the byte's way is chosen, so bytes that are looped back or lost on a
        // broken line are in the record as well.
        record_traffic(sent_, {divisor(), v});
        if (mcr_ & kMcrLoop) {
            // Internal loop-back calls receive directly, so it works even with a broken line,
            // which only arrive checks.
            if (!d_.no_loopback) receive(v);
        } else if (peer_ && !d_.line_broken) {
            peer_->receive(*this, v);
        }
        return;
    case 1:
        if (dlab) dlm_ = v;
        else ier_ = v & 0x0F, drain();
        return;
    // Bit 1 empties the receive FIFO only; bytes already in the driver's queue stay.
    case 2: fcr_ = v; if (v & 2) rx_.clear(); return;
    case 3: store(3, v); return;
    // The new value may change whether the driver takes bytes, so drain asks again and moves any
    // that waited. The same holds for the interrupt enables above.
    case 4: store(4, v & 0x1F); drain(); return;
    case 7: scr_ = v; return;
    default: return;
    }
}

// Writes the line control register for 3 and the modem control register for anything else. A stuck
// bit is forced here, on the way in, so reads and the model's own tests see the same value: with
// bit 1 stuck at 0, writing 03h stores 01h.
void Uart16550::store(unsigned reg, uint8_t value) {
    if (int(reg) == d_.stuck_register) {
        const uint8_t bit = uint8_t(1u << d_.stuck_bit);
        value = d_.stuck_value ? uint8_t(value | bit) : uint8_t(value & ~bit);
    }
    (reg == 3 ? lcr_ : mcr_) = value;
}

// The entrance for bytes from outside the chip.
void Uart16550::arrive(uint8_t byte) {
    if (!d_.line_broken) receive(byte);
}

void Uart16550::receive(uint8_t byte) {
    // A byte goes to one place only. The FIFO holds at most 16 bytes, while the driver's queue has
    // no limit here.
    if (driver_takes()) driver_->push_back(byte);
    else if (rx_.size() < kFifoBytes) rx_.push_back(byte);  // beyond: an overrun, the byte lost
}

void Uart16550::drain() {
    if (!driver_takes()) return;
    // Appends the FIFO's bytes in the order they came, then clears it so that none is delivered
    // twice.
    driver_->insert(driver_->end(), rx_.begin(), rx_.end());
    rx_.clear();
}

void Uart16550::set_driver(std::deque<uint8_t>* queue) {
    driver_ = queue;
    drain();
}

uint8_t Uart16550::modem_status() const {
    // In loop-back the chip's four outputs feed its own status inputs and the peer is not asked: a
    // control value of 1Fh reads F0h.
    if (mcr_ & kMcrLoop)
        return uint8_t((mcr_ & kMcrRts ? kMsrCts : 0) | (mcr_ & kMcrDtr ? kMsrDsr : 0) | (mcr_ & kMcrOut1 ? kMsrRi : 0) |
                       (mcr_ & kMcrOut2 ? kMsrDcd : 0));
    return peer_ && !d_.line_broken ? peer_->lines(*this) : 0;
}

void Uart16550::program(const plat::CommDcb& dcb) {
    // 9600 baud gives 12. The inner bound avoids dividing by zero, the outer one gives rates above
    // 115200 a divisor of 1.
    const uint32_t divisor = std::max<uint32_t>(1, 115200 / std::max<uint32_t>(1, dcb.baud));
    dll_ = uint8_t(divisor);
    dlm_ = uint8_t(divisor >> 8);
    const uint8_t parity = dcb.parity == 1 ? 0x08 : dcb.parity == 2 ? 0x18 : 0;
    // Eight data bits, no parity and one stop bit give 03h; seven bits, even parity and two stop
    // bits give 02h + 18h + 04h = 1Eh. The divisor latch bit is left clear.
    store(3, uint8_t((std::clamp<unsigned>(dcb.data_bits, 5, 8) - 5) | (dcb.stop_bits ? 4 : 0) | parity));
    // Set directly, not through port_out, where bit 1 would empty the FIFO; bytes that waited go
    // on to drain below.
    fcr_ = 0x07;
    ier_ = 0x01;
    // As the system's driver does, it changes the lines it owns and keeps
    // the loop-back bit a test set.
    store(4, uint8_t((mcr_ & kMcrLoop) | kMcrOut2 | (dcb.dtr_control != plat::kDtrDisable ? kMcrDtr : 0) |
                     (dcb.rts_control != plat::kRtsDisable ? kMcrRts : 0)));
    drain();
}

void Uart16550::set_driver_loopback(bool on) {
    // Both the flag and the register bit change before drain asks whether the driver takes bytes.
    driver_loopback_ = on;
    store(4, uint8_t(on ? mcr_ | kMcrLoop : mcr_ & ~kMcrLoop));
    drain();
}

void Uart16550::release() {
    driver_loopback_ = false;
    ier_ = 0;
    store(4, 0);
    // The queue belongs to the SimLine that calls this from its destructor, so the pointer must
    // not outlive the call.
    driver_ = nullptr;
}

// ---- the back end -------------------------------------------------------------

struct SimComm::Port {
    explicit Port(const ComPortDesc& d) : uart(d) {}
    Uart16550 uart;
    // Declared after the UART and so destroyed before it, because a modem keeps working with the
    // UART it was given.
    std::unique_ptr<SerialPeer> plug;
    // A plain view of the plug when that is a modem, else null; the plug owns it.
    ModemModel* modem = nullptr;
    bool open = false;
};

namespace {

class SimLine : public plat::CommLine {
public:
    // Holds references to the port's UART and open flag and to the shared mutex, so the SimComm
    // must outlive the line.
    SimLine(Uart16550& uart, bool& open, std::recursive_mutex& mu) : uart_(uart), open_(open), mu_(mu) {
        std::lock_guard g(mu_);
        open_ = true;
        uart_.set_driver(&queue_);
    }
    ~SimLine() override {
        std::lock_guard g(mu_);
        // The UART lets go of the queue while it still exists, and the port is marked free last,
        // all under one lock.
        uart_.release();
        open_ = false;
    }
    bool configure(const plat::CommDcb& dcb) override {
        std::lock_guard g(mu_);
        uart_.program(dcb);
        return true;
    }
    bool write(const uint8_t* data, uint32_t length, uint32_t, uint32_t* written) override {
        std::lock_guard g(mu_);
        // The driver leaves the divisor latch before it sends.
        const uint16_t base = uart_.desc().base;
        const uint8_t lcr = uint8_t(uart_.port_in(base + 3, 1));
        // With the latch bit set, the data bytes would overwrite the divisor's low byte instead of
        // being sent. The saved value goes back after the loop.
        if (lcr & 0x80) uart_.port_out(base + 3, 1, lcr & 0x7F);
        for (uint32_t i = 0; i < length; ++i) uart_.port_out(base, 1, data[i]);
        if (lcr & 0x80) uart_.port_out(base + 3, 1, lcr);
        *written = length;
        return true;
    }
    // Never waits: the timeouts are ignored and an empty queue is a success with 0 bytes.
    bool read(uint8_t* data, uint32_t length, const plat::CommTimeouts&, uint32_t* got) override {
        std::lock_guard g(mu_);
        uint32_t n = 0;
        while (n < length && !queue_.empty()) {
            data[n++] = queue_.front();
            queue_.pop_front();
        }
        *got = n;
        return true;
    }
    uint32_t queued_in() override {
        std::lock_guard g(mu_);
        return uint32_t(queue_.size());
    }
    // Only the receive side has anything to drop, since write hands its bytes on before it
    // returns.
    void purge(bool, bool rx) override {
        std::lock_guard g(mu_);
        if (rx) queue_.clear();
    }
    uint32_t modem_status() override {
        std::lock_guard g(mu_);
        return uart_.modem_status() & 0xF0u;
    }
    bool set_loopback(bool on) override {
        std::lock_guard g(mu_);
        uart_.set_driver_loopback(on);
        return true;
    }

private:
    Uart16550& uart_;
    bool& open_;
    std::recursive_mutex& mu_;
    std::deque<uint8_t> queue_;
};

}  // namespace

SimComm::SimComm(const CommDescription& d, PortBus& bus, std::recursive_mutex& mu)
    : mu_(mu), line_(std::make_unique<ModemLine>()), isdn_(d.isdn), isdn_adapter_(d.isdn_adapter) {
    for (const ComPortDesc& p : d.ports) {
        auto port = std::make_unique<Port>(p);
        // A port without a legacy base (a card's) is reached through the
        // back end only.
        if (p.base) bus.claim(p.base, 8, &port->uart);
        switch (p.plug) {
        case ComPortDesc::Plug::loopback: port->plug = std::make_unique<LoopbackPlug>(true); break;
        case ComPortDesc::Plug::loopback_nocd: port->plug = std::make_unique<LoopbackPlug>(false); break;
        case ComPortDesc::Plug::modem: {
            auto modem = std::make_unique<ModemModel>(p.modem, port->uart, *line_);
            // Taken before the move below, which leaves the local pointer null.
            port->modem = modem.get();
            port->plug = std::move(modem);
            break;
        }
        case ComPortDesc::Plug::cable: port->plug = std::make_unique<CableEnd>(); break;
        case ComPortDesc::Plug::none: break;
        }
        port->uart.attach(port->plug.get());
        ports_.push_back(std::move(port));
    }
    // Cables are joined in a second pass, because a port may name a peer declared after it. Each
    // end is joined by its own description, so both ports must name each other for traffic both
    // ways.
    for (auto& p : ports_)
        if (auto* end = dynamic_cast<CableEnd*>(p->plug.get()))
            if (Uart16550* other = uart(p->uart.desc().peer)) end->other = other;
}

SimComm::~SimComm() {
    // The modems leave the line before it goes.
    ports_.clear();
}

bool SimComm::isdn_adapter(plat::IsdnAdapterInfo* info) {
    if (!isdn_) return false;
    *info = isdn_adapter_;
    return true;
}

// Null means either no such port or a port without a modem.
ModemModel* SimComm::modem(unsigned number) {
    for (auto& p : ports_)
        if (p->uart.desc().number == number) return p->modem;
    return nullptr;
}

Uart16550* SimComm::uart(unsigned number) {
    for (auto& p : ports_)
        if (p->uart.desc().number == number) return &p->uart;
    return nullptr;
}

const std::vector<std::string>& SimComm::modem_commands(unsigned number) {
    // Static, so that the returned reference stays valid for ports without a modem.
    static const std::vector<std::string> none;
    for (auto& p : ports_)
        if (p->uart.desc().number == number && p->modem) return p->modem->commands;
    return none;
}

std::vector<plat::CommPortInfo> SimComm::ports() {
    std::vector<plat::CommPortInfo> out;
    for (auto& p : ports_) {
        const ComPortDesc& d = p->uart.desc();
        plat::CommPortInfo info;
        info.number = d.number;
        info.device = "sim:COM" + std::to_string(d.number);
        info.base = d.base;
        info.irq = d.irq;
        info.type = d.type;
        info.console = d.console;
        info.held = d.held;
        info.line_model = d.plug == ComPortDesc::Plug::modem;
        out.push_back(info);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
}

std::unique_ptr<plat::CommLine> SimComm::open(unsigned number, uint32_t* error) {
    std::lock_guard g(mu_);
    for (auto& p : ports_) {
        const ComPortDesc& d = p->uart.desc();
        if (d.number != number) continue;
        // Held, console and already open ports are refused as in use; a number that matches no
        // port gets the other error.
        if (d.held || d.console || p->open) {
            *error = kErrorAccessDenied;
            return nullptr;
        }
        // The constructor locks the same mutex again on this thread, which is why it has to be
        // recursive.
        return std::make_unique<SimLine>(p->uart, p->open, mu_);
    }
    *error = kErrorFileNotFound;
    return nullptr;
}

}  // namespace sim
