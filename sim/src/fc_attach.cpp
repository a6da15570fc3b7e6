/*
 * Joins a controller chip model to a Fibre Channel loop and converts frames between the chip's
 * host-order words and the loop's wire-order bytes. The chip calls transmit() for its frames and
 * then transmitted(); in between, sending_ holds back deliver(), so whatever a frame provokes
 * waits for that second call. deliver() drains link events before frames, places read data
 * straight into the host's memory where it can, and hands the rest to the chip's receive queue.
 */
#include "sim/fc_attach.h"

#include <cstring>

namespace sim {

namespace {

// Outbound completion statuses: no port took the frame, or the link is down.
constexpr uint32_t kQlNoPort = 0x800, kQlLinkDown = 0x4000;
constexpr uint32_t kQsNoPort = 0x20000000, kQsLinkDown = 0x8000000;
constexpr uint8_t kFcp = 0x08, kFcpData = 0x01, kFcpCommand = 0x06, kFcpResponse = 0x07;

// The most significant byte goes first, so the word 06000001h becomes 06 00 00 01.
void to_wire(const uint8_t* host, uint8_t* wire, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, host + 4 * i, 4);
        for (int b = 0; b < 4; ++b) wire[4 * i + b] = uint8_t(w >> (24 - 8 * b));
    }
}

void to_host(const uint8_t* wire, uint8_t* host, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) w = w << 8 | wire[4 * i + b];
        std::memcpy(host + 4 * i, &w, 4);
    }
}

// A command the host sent, by its destination and OX_ID.
uint64_t key(uint32_t port, uint16_t ox_id) { return uint64_t(port) << 16 | ox_id; }

}  // namespace

FcLoopPort::FcLoopPort(FcChip& chip, FcLoop& loop, std::recursive_mutex& mu) : chip_(chip), loop_(loop), mu_(mu) {
    chip_.attach(this);
    loop_.set_notify([this] { notified(); });
}

FcFrame FcLoopPort::from_chip(const std::vector<uint8_t>& frame) {
    FcFrame f;
    // A frame without its full 24-byte header comes back as an empty FcFrame. Payload bytes short
    // of a whole word are dropped: 30 bytes leave 4 of payload.
    if (frame.size() < 24) return f;
    to_wire(frame.data(), f.header.data(), 6);
    const size_t words = (frame.size() - 24) / 4;
    f.payload.assign(words * 4, 0);
    to_wire(frame.data() + 24, f.payload.data(), words);
    return f;
}

std::vector<uint8_t> FcLoopPort::to_chip(const FcFrame& f) {
    const size_t words = (f.payload.size() + 3) / 4;
    std::vector<uint8_t> wire(f.header.begin(), f.header.end());
    wire.insert(wire.end(), f.payload.begin(), f.payload.end());
    // Zeros fill up the last word, so 5 payload bytes become 8.
    wire.resize(24 + 4 * words, 0);
    std::vector<uint8_t> host(wire.size());
    to_host(wire.data(), host.data(), wire.size() / 4);
    return host;
}

uint32_t FcLoopPort::transmit(FcChip& from, const std::vector<uint8_t>& frame) {
    std::lock_guard g(mu_);
    // Set before send(), because the mutex is recursive and would not stop a notification raised
    // on this same thread from delivering early.
    sending_ = true;
    const FcFrame f = from_chip(frame);
    // The chip keeps what a read it starts may bring: the command's FCP_DL.
    if (f.r_ctl() == kFcpCommand && f.type() == kFcp) expected_[key(f.d_id(), f.ox_id())] = f.word(7);
    const bool taken = loop_.send(f);
    if (taken) return 0;
    if (loop_.link_down()) return from.quorlan() ? kQlLinkDown : kQsLinkDown;
    return from.quorlan() ? kQlNoPort : kQsNoPort;
}

void FcLoopPort::transmitted(FcChip&) {
    std::lock_guard g(mu_);
    sending_ = false;
    deliver();
}

uint8_t FcLoopPort::initialize(FcChip&, uint8_t preferred) {
    std::lock_guard g(mu_);
    // The zero address makes the chip's link_up() report a link that is down.
    if (loop_.link_down() && loop_.map().up) return 0;
    return loop_.initialize(preferred).own;
}

void FcLoopPort::notified() {
    std::lock_guard g(mu_);
    if (!sending_) deliver();
}

void FcLoopPort::deliver() {
    FcLoopEvent e;
    while (loop_.next_event(&e)) {
        using C = FcChip::LinkChange;
        const C c = e.kind == FcLoopEvent::Kind::down ? C::down : e.kind == FcLoopEvent::Kind::up ? C::up : C::lip;
        chip_.link_change(c, loop_.map().own, e.from);
    }
    FcFrame f;
    while (loop_.receive(&f)) {
        if (f.type() == kFcp && f.r_ctl() == kFcpData) {
            // An answer's source is the command's destination, so this key finds the entry that
            // transmit() stored.
            const auto dl = expected_.find(key(f.s_id(), f.ox_id()));
            if (dl != expected_.end() && chip_.place_data(f.ox_id(), f.parameter(), f.payload, dl->second)) continue;
        }
        // The response ends the exchange; dropping the entry keeps a later use of the same OX_ID
        // from meeting an old length.
        if (f.type() == kFcp && f.r_ctl() == kFcpResponse) expected_.erase(key(f.s_id(), f.ox_id()));
        // The frame's class as the reduced chip reports it: an FCP command,
        // another FCP frame, anything else.
        const uint32_t cls = f.type() != kFcp ? 3 : f.r_ctl() == kFcpCommand ? 1 : 2;
        chip_.receive(to_chip(f), cls);
    }
}

}  // namespace sim
