// Counter 2 of the 8254 timer (ports 42h, 43h) and system control port 61h:
// the speaker's gate and data bits, the refresh request toggle and counter
// 2's output.
//
// The refresh toggle follows the machine's time: the platform clock plus one
// microsecond for every access to port 61h (what a read of an ISA port
// costs), high for `high_ns` and low for `low_ns` in turn (15,085 ns each, a
// refresh request every 15 us), or stuck. The speaker sounds while port
// 61h has its gate and data bits set and counter 2 runs as a square wave;
// every tone is logged with its frequency and its length on the platform
// clock, and every write to the timer's ports with its value.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

class SpeakerTimer : public PortDevice {
public:
    enum class Refresh { Toggling, StuckLow, StuckHigh };
    struct Config {
        Refresh refresh = Refresh::Toggling;
        uint64_t high_ns = 15085, low_ns = 15085;
    };
    struct Tone {
        uint32_t frequency;   // Hz; 0 for a counter never loaded
        uint64_t duration_ms;
    };
    struct Write {
        uint16_t port;
        uint8_t value;
    };
    static constexpr uint32_t kInputHz = 1193182;

    explicit SpeakerTimer(const Config& config) : config_(config) {}

    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    // The tones that ended, then the one sounding (its length so far).
    std::vector<Tone> tones();
    const std::vector<Write>& writes() const { return writes_; }
    bool sounding() const { return sounding_; }
    uint16_t divisor() const { return divisor_; }

private:
    bool refresh_bit();
    void update_sound();

    Config config_;
    uint64_t accesses_ = 0;
    uint8_t port61_ = 0;       // bits 0-3 as written
    uint8_t control_ = 0;      // counter 2's last control word
    bool low_next_ = true;     // the next data byte of a low-then-high load
    uint8_t low_byte_ = 0;
    uint16_t divisor_ = 0;
    bool loaded_ = false;
    bool sounding_ = false;
    uint64_t started_ = 0;
    std::vector<Tone> tones_;
    std::vector<Write> writes_;
};

}  // namespace sim
