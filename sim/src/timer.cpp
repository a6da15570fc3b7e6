/*
 * Models counter 2 of the PC timer together with port 61h, the speaker gate and refresh bit. Port
 * writes are logged and change the gate bits, the control word or the divisor; update_sound then
 * works out from that state whether a tone sounds, and opens or closes the last entry of tones_. A
 * tone's length is filled in when it ends. The toggling refresh bit follows the platform clock
 * plus the number of port 61h accesses.
 */
#include "sim/timer.h"

#include "platform/clock.h"

namespace sim {

namespace {
constexpr uint64_t kAccessNs = 1000;
constexpr uint8_t kGate = 0x01, kData = 0x02, kRefresh = 0x10, kOut2 = 0x20;
}  // namespace

bool SpeakerTimer::refresh_bit() {
    switch (config_.refresh) {
    case Refresh::StuckLow: return false;
    case Refresh::StuckHigh: return true;
    case Refresh::Toggling: break;
    }
    const uint64_t period = config_.high_ns + config_.low_ns;
    if (period == 0) return false;
    // The clock counts whole milliseconds, so each access adds 1000 ns. A loop that polls port 61h
    // therefore sees the bit change even while the clock stands still.
    const uint64_t now = plat::tick_count64() * 1000000u + accesses_ * kAccessNs;
    // The high part comes first: with 300 high and 700 low, a remainder of 299 reads high and 300
    // reads low.
    return now % period < config_.high_ns;
}

uint32_t SpeakerTimer::port_in(uint16_t port, unsigned) {
    if (port != 0x61) return 0xFF;  // counter reads are not modelled
    ++accesses_;
    const bool out2 = (port61_ & kGate) && loaded_;
    return static_cast<uint32_t>((port61_ & 0x0F) | (refresh_bit() ? kRefresh : 0) | (out2 ? kOut2 : 0));
}

void SpeakerTimer::port_out(uint16_t port, unsigned, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    if (port == 0x61) {
        ++accesses_;
        writes_.push_back({port, v});
        port61_ = v & 0x0F;
        update_sound();
        return;
    }
    if (port != 0x42 && port != 0x43) return;
    writes_.push_back({port, v});
    if (port == 0x43) {
        if ((v >> 6) != 2) return;  // another counter
        if ((v & 0x30) == 0) return;  // a latch command
        // A new control word discards the count, so a sounding tone ends here and stays off until
        // a count is loaded.
        control_ = v;
        low_next_ = true;
        loaded_ = false;
        update_sound();
        return;
    }
    // Counter 2's data: low byte, high byte or both, as the control word said.
    const unsigned access = control_ >> 4 & 3;
    if (access == 1) {
        divisor_ = v;
        loaded_ = true;
    } else if (access == 2) {
        divisor_ = static_cast<uint16_t>(v << 8);
        loaded_ = true;
    } else if (low_next_) {
        // The low byte is only kept aside; the old divisor stays in force until the high byte
        // comes. A9h then 04h gives 04A9h, or 1193.
        low_byte_ = v;
        low_next_ = false;
        return;
    } else {
        divisor_ = static_cast<uint16_t>(v << 8 | low_byte_);
        low_next_ = true;
        loaded_ = true;
    }
    // Closing the entry here makes update_sound see silence and push a new tone with the new
    // divisor.
    if (sounding_) {
        // A new count while sounding starts a new tone.
        sounding_ = false;
        tones_.back().duration_ms = plat::tick_count64() - started_;
    }
    update_sound();
}

void SpeakerTimer::update_sound() {
    const bool square = ((control_ >> 1) & 3) == 3;
    const bool on = (port61_ & (kGate | kData)) == (kGate | kData) && loaded_ && square;
    const uint64_t now = plat::tick_count64();
    if (on && !sounding_) {
        sounding_ = true;
        started_ = now;
        // A count of 0 stands for 65536, which also keeps the division below from dividing by
        // zero.
        const uint32_t count = divisor_ == 0 ? 65536u : divisor_;
        tones_.push_back({kInputHz / count, 0});
    } else if (!on && sounding_) {
        sounding_ = false;
        tones_.back().duration_ms = now - started_;
    }
}

std::vector<SpeakerTimer::Tone> SpeakerTimer::tones() {
    std::vector<Tone> out = tones_;
    // Only the copy gets the running tone's length so far; the stored entry keeps 0 until the tone
    // ends.
    if (sounding_ && !out.empty()) out.back().duration_ms = plat::tick_count64() - started_;
    return out;
}

}  // namespace sim
