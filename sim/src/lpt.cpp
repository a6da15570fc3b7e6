/*
 * Simulates parallel port registers together with the plug or test fixture on the connector.
 * Writes latch data and control values, and edges on the control lines move the fixture from mode
 * to mode; that mode then decides what reads of the data, status and FIFO registers return.
 * Described line faults are laid over the values read back. A few board registers are kept as
 * plain latches beside the ports, and the parallel back end looks ports up by base address and
 * reaches them through the machine's port access.
 */
#include "sim/lpt.h"

#include <cstdio>

#include "platform/machine.h"

namespace sim {

namespace {

constexpr uint8_t kDirection = 0x20;
constexpr uint8_t kStatusUnused = 0x07;  // bits 0-2 read 1
constexpr uint8_t kStatusIdle = 0x7F;    // nothing attached: inputs pulled up, Busy (inverted) 0

bool bit(uint8_t v, int n) { return (v >> n) & 1; }

}  // namespace

// Takes the oldest byte and passes it through corrupt under the given fault name; an empty queue
// reads FFh.
uint8_t LptPort::pop(std::deque<uint8_t>& q, const char* fault) {
    if (q.empty()) return 0xFF;
    const uint8_t b = q.front();
    q.pop_front();
    return corrupt(fault, b);
}

// The data lines as the cable carries them: the latch, or what the fixture
// drives while the port reads, with the lines' faults.
uint8_t LptPort::cable_data() {
    const uint8_t v = (control_ & kDirection) ? drive_ : data_;
    // Stuck high is applied last and wins over stuck low: 0Fh with bit 0 low and bit 7 high
    // becomes 8Eh.
    return static_cast<uint8_t>((v & ~d_.data_low) | d_.data_high);
}

uint8_t LptPort::read_data() {
    if (control_ & kDirection) {
        // The first read after the mode starts gives A5h, every later one 5Ah.
        if (d_.plug == LptPlug::plux537 && mode_ == Mode::answer)
            drive_ = corrupt("bidirectional", answer_reads_++ == 0 ? 0xA5 : 0x5A);
        else if (d_.plug != LptPlug::plux901 || mode_ != Mode::std_read)
            drive_ = 0xFF;  // nobody drives the lines
    }
    return cable_data();
}

uint8_t LptPort::status() {
    uint8_t s = kStatusIdle;
    switch (d_.plug) {
    case LptPlug::none: break;
    case LptPlug::loopback: {
        const uint8_t c = control_, dl = cable_data();
        // The plug feeds control bits 3 and 2 to status bits 7 and 6, control bits 1 and 0
        // inverted to bits 5 and 4, and data bit 0 to bit 3. Control 0Ch with data 01h reads FFh;
        // control 03h with data 00h reads 07h.
        s = static_cast<uint8_t>(kStatusUnused | bit(c, 3) << 7 | bit(c, 2) << 6 | !bit(c, 1) << 5 | !bit(c, 0) << 4 |
                                 bit(dl, 0) << 3);
        s |= d_.open_status;
        for (auto [a, b] : d_.status_data_shorts) s |= static_cast<uint8_t>(bit(dl, b) << a);
        for (auto [a, b] : d_.status_shorts) {
            // Two shorted status lines both read the AND of their levels, so either one low pulls
            // the other low.
            const int both = bit(s, a) && bit(s, b);
            s = static_cast<uint8_t>((s & ~(1 << a) & ~(1 << b)) | both << a | both << b);
        }
        break;
    }
    case LptPlug::plux537:
        switch (mode_) {
        case Mode::toggle:
            // Flipped before answering, and cleared when the mode starts, so reads alternate FFh,
            // 07h. The toggle fault holds it at FFh.
            toggle_high_ = !toggle_high_;
            s = (toggle_high_ || d_.fixture_fault == "toggle") ? 0xF8 | kStatusUnused : kStatusUnused;
            break;
        case Mode::mirror:
            // Control bits 1-3 come back on status bits 5-7: control 0Eh reads E7h.
            s = static_cast<uint8_t>(((control_ & 0x0E) ^ (d_.fixture_fault == "mirror" ? 0x02 : 0)) << 4 | kStatusUnused);
            break;
        case Mode::nibbles: s = static_cast<uint8_t>(nibble_ << 4 | kStatusUnused); break;
        default: break;
        }
        break;
    case LptPlug::plux901:
        // After command 10h the fixture answers the status check: Error low
        // while Strobe is high, then Select and Error high only.
        if (mode_ == Mode::cmd10) s = (control_ & 0x01) ? 0x40 | kStatusUnused : 0x18 | kStatusUnused;
        break;
    }
    // Stuck status lines apply last and with every plug, even none.
    return static_cast<uint8_t>((s & ~d_.status_low) | d_.status_high);
}

// Runs when Strobe falls while the port drives the data lines. When idle, the data byte selects a
// function; in nibble mode, strobes alternately present the high and low half of a byte. For 3Ch
// the status reads 37h, then C7h.
void LptPort::strobe_537() {
    switch (mode_) {
    case Mode::idle:
        switch (data_) {
        case 0xF1: mode_ = Mode::toggle, toggle_high_ = false; break;
        case 0xF2: mode_ = Mode::mirror; break;
        case 0xF3: mode_ = Mode::answer, answer_reads_ = 0; break;
        case 0xF4: mode_ = Mode::nibbles, nibble_phase_ = 0; break;
        default: break;
        }
        break;
    case Mode::nibbles:
        if (nibble_phase_ == 0) {
            nibble_byte_ = cable_data();
            ++received_;
            nibble_ = nibble_byte_ >> 4;
        } else {
            nibble_ = nibble_byte_ & 0x0F;
        }
        if (d_.fixture_fault == "nibbles") nibble_ ^= 0x01;
        nibble_phase_ ^= 1;
        break;
    // In the other modes a strobe only returns to idle, so choosing another function takes a
    // further strobe.
    default: mode_ = Mode::idle; break;
    }
}

void LptPort::control_written(uint8_t before, uint8_t now) {
    const bool c0_rise = !bit(before, 0) && bit(now, 0), c0_fall = bit(before, 0) && !bit(now, 0);
    if (d_.plug == LptPlug::plux537) {
        if (c0_fall && !(now & kDirection)) strobe_537();
        // Strobes carry data in nibble mode, so a falling bit 3 is what ends it.
        if (mode_ == Mode::nibbles && bit(before, 3) && !bit(now, 3)) mode_ = Mode::idle;
        return;
    }
    if (d_.plug != LptPlug::plux901) return;
    // 20h, then 08h ends the fixture's reset sequence.
    if (before == 0x20 && now == 0x08) {
        mode_ = Mode::idle;
        return;
    }
    const bool out = !(now & kDirection);
    // Control going from 02h to 03h latches a command. The fresh_ flag defers clearing the queue
    // to the first byte written, so bytes of an earlier run stay readable until then.
    if (c0_rise && out && bit(now, 1) && !bit(now, 3)) {  // a command, latched from the data lines
        const uint8_t command = cable_data();
        if (command == 0x40) mode_ = Mode::epp, fresh_ = true;
        else if (command == 0x10) mode_ = Mode::cmd10, fresh_ = true;
        else if (command == 0x01) mode_ = Mode::std_read;
        return;
    }
    // Control going from 09h to 08h stores a byte. The first one after another mode empties the
    // queue.
    if (c0_fall && out && bit(now, 3)) {  // a byte written in the standard mode
        if (mode_ != Mode::std_write) standard_.clear(), mode_ = Mode::std_write;
        standard_.push_back(cable_data());
        ++received_;
        return;
    }
    // Control going from 22h to 23h fetches the next stored byte, which data reads then return
    // until the next such edge.
    if (c0_rise && !out && bit(now, 1) && mode_ == Mode::std_read) drive_ = pop(standard_, "standard");
}

uint32_t LptPort::port_in(uint16_t port, unsigned) {
    // A port below the base wraps to a large offset and falls through to the default.
    const uint16_t off = static_cast<uint16_t>(port - d_.base);
    switch (off) {
    case plat::kLptData: return read_data();
    case plat::kLptStatus: return status();
    case plat::kLptControl: return static_cast<uint8_t>(((control_ & 0x3F) & ~d_.control_low) | d_.control_high);
    case plat::kLptEppAddress: return epp_address_;
    case plat::kLptEppData: return mode_ == Mode::epp ? pop(epp_, "enhanced") : 0xFF;
    case plat::kLptEcpFifo:
        // The top three bits of this register select the mode; value 3 is the ECP FIFO mode.
        // Reading also needs the port turned to input.
        return (ecr_ >> 5) == 3 && (control_ & kDirection) && mode_ == Mode::cmd10 ? pop(ecp_, "extended") : 0xFF;
    case plat::kLptEcpControl: return (ecr_ & 0xFC) | 0x01;  // the FIFO is empty: the fixture takes each byte at once
    default: return 0xFF;
    }
}

void LptPort::port_out(uint16_t port, unsigned, uint32_t value) {
    const uint16_t off = static_cast<uint16_t>(port - d_.base);
    const uint8_t v = static_cast<uint8_t>(value);
    // Counted up front and taken back in the default case, so writes to offsets without a register
    // do not count.
    ++writes_;
    switch (off) {
    case plat::kLptData: data_ = v; break;
    case plat::kLptControl: {
        const uint8_t before = control_;
        control_ = v;
        control_written(before, v);
        break;
    }
    case plat::kLptEppAddress: epp_address_ = v; break;
    case plat::kLptEppData:
        if (d_.plug == LptPlug::plux901 && mode_ == Mode::epp) {
            if (fresh_) epp_.clear(), fresh_ = false;
            epp_.push_back(v);
            ++received_;
        }
        break;
    case plat::kLptEcpFifo:
        if (d_.plug == LptPlug::plux901 && mode_ == Mode::cmd10 && (ecr_ >> 5) == 3 && !(control_ & kDirection)) {
            if (fresh_) ecp_.clear(), fresh_ = false;
            ecp_.push_back(v);
            ++received_;
        }
        break;
    case plat::kLptEcpControl: ecr_ = v; break;
    default: --writes_; break;
    }
}

uint32_t LptBoardPorts::port_in(uint16_t port, unsigned) {
    switch (port) {
    case 0xFA31: return fa31_;
    // Bit 0 reads low only when the cable is fitted and bit 0 of FA31h is set.
    case 0xFA39: return (cable_ && (fa31_ & 1)) ? 0xFE : 0xFF;
    case 0x65: return p65_;
    case 0x102: return p102_;
    default: return 0xFF;
    }
}

void LptBoardPorts::port_out(uint16_t port, unsigned, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (port) {
    case 0xFA31: fa31_ = v, ++w_fa31_; break;
    case 0x65: p65_ = v, ++w_65_; break;
    case 0x102: p102_ = v, ++w_102_; break;
    default: break;
    }
}

uint8_t LptBoardPorts::value(uint16_t port) const {
    return port == 0xFA31 ? fa31_ : port == 0x65 ? p65_ : port == 0x102 ? p102_ : 0xFF;
}

unsigned LptBoardPorts::writes(uint16_t port) const {
    return port == 0xFA31 ? w_fa31_ : port == 0x65 ? w_65_ : port == 0x102 ? w_102_ : 0;
}

LptPort* SimParallel::find(uint16_t base) const {
    for (LptPort* p : ports_)
        if (p->desc().base == base) return p;
    return nullptr;
}

std::vector<plat::ParallelPortInfo> SimParallel::ports() {
    std::vector<plat::ParallelPortInfo> out;
    for (LptPort* p : ports_) {
        char node[16];
        std::snprintf(node, sizeof node, "sim:%X", p->desc().base);
        out.push_back({p->desc().base, node});
    }
    return out;
}

// Only counts claims: a port already claimed can be claimed again, and each claim needs its own
// release.
plat::ParallelClaim SimParallel::claim(uint16_t base, uint32_t) {
    const LptPort* p = find(base);
    if (!p) return plat::ParallelClaim::absent;
    if (p->desc().busy) return plat::ParallelClaim::busy;
    ++claims_;
    return plat::ParallelClaim::claimed;
}

bool SimParallel::control_reads_hardware(uint16_t base) {
    const LptPort* p = find(base);
    return p && !p->desc().control_copy;
}

void SimParallel::release(uint16_t base) {
    if (find(base)) --claims_;
}

// Goes through the machine's port access rather than calling the port directly. The caller's byte
// is set in every case, to FFh on failure.
bool SimParallel::read(uint16_t base, uint16_t offset, uint8_t* value) {
    uint32_t v = 0xFF;
    const bool ok = find(base) && machine_.port_read(static_cast<uint16_t>(base + offset), 1, &v);
    *value = ok ? static_cast<uint8_t>(v) : 0xFF;
    return ok;
}

bool SimParallel::write(uint16_t base, uint16_t offset, uint8_t value) {
    return find(base) && machine_.port_write(static_cast<uint16_t>(base + offset), 1, value);
}

}  // namespace sim
