/*
 * Keeps the display's current mode and decides which mode changes succeed. It starts in the
 * described current mode, or else the first listed one; set_mode then changes current_ under mu_,
 * the lock current() reads it with.
 */
#include "sim/display_model.h"

namespace sim {

DisplayModel::DisplayModel(const DisplayDesc& d) : d_(d) {
    if (d_.current) current_ = *d_.current;
    else if (!d_.modes.empty()) current_ = d_.modes.front();
}

plat::DisplayMode DisplayModel::current() {
    std::lock_guard g(mu_);
    return current_;
}

bool DisplayModel::set_mode(const plat::DisplayMode& m) {
    // Refusals come first, so they override the mode list.
    for (const plat::DisplayMode& r : d_.refused)
        if (r.same_size(m)) return false;
    for (const plat::DisplayMode& listed : d_.modes)
        if (listed.same_size(m)) {
            std::lock_guard g(mu_);
            current_ = m;
            return true;
        }
    return false;
}

uint32_t DisplayModel::pitch(uint32_t width, uint32_t bits) {
    // Rounds the line up to the alignment: 1366 pixels of 24 bits take 4098 bytes, which becomes
    // 4160 with an alignment of 64.
    const uint32_t line = width * bits / 8;
    const uint32_t a = d_.pitch_align ? d_.pitch_align : 1;
    return (line + a - 1) / a * a;
}

}  // namespace sim
