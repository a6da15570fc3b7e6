// The refresh line and the timer's counter 2 with the speaker port.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Stores the mode as a small code, 0 toggling, 1 stuck low and 2 stuck high, which wire turns into
// the timer's enum.
void refresh_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: refresh toggling [<high ns> <low ns>]|stuck-low|stuck-high");
    const std::string v = lower(t[1].text);
    if (v == "stuck-low" || v == "stuck-high") {
        // A stuck line has no period, so times after it are refused.
        need(t, 2, 2, "refresh stuck-low|stuck-high");
        d.refresh = v == "stuck-low" ? 1 : 2;
    } else if (v == "toggling") {
        // Both times or neither: one alone would leave the period half defined. Without them the
        // description keeps the times it already has.
        if (t.size() != 2 && t.size() != 4) fail("usage: refresh toggling [<high ns> <low ns>]");
        d.refresh = 0;
        if (t.size() == 4) {
            d.refresh_high_ns = number(t[2].text, 1000000000, "refresh time");
            d.refresh_low_ns = number(t[3].text, 1000000000, "refresh time");
        }
    } else {
        fail("usage: refresh toggling [<high ns> <low ns>]|stuck-low|stuck-high");
    }
}

constexpr LineParser kLines[] = {
    {"refresh", refresh_line},
};

bool wire(const MachineBuild& b) {
    const Description& d = b.d;
    SpeakerTimer::Config tc;
    tc.refresh = d.refresh == 1   ? SpeakerTimer::Refresh::StuckLow
                 : d.refresh == 2 ? SpeakerTimer::Refresh::StuckHigh
                                  : SpeakerTimer::Refresh::Toggling;
    tc.high_ns = d.refresh_high_ns;
    tc.low_ns = d.refresh_low_ns;
    // The models own the timer and the port bus holds plain pointers to it, so it is stored before
    // its ports are claimed.
    b.models.timer = std::make_unique<SpeakerTimer>(tc);
    // Covers 42h and 43h, the counter's data and control ports; 61h is claimed apart.
    b.models.ports.claim(0x42, 2, b.models.timer.get());
    b.models.ports.claim(0x61, 1, b.models.timer.get());
    return true;
}

}  // namespace

constinit const DeviceTable kTimerDevice{kLines, wire};

}  // namespace sim
