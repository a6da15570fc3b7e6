/*
 * Puts the tests' mode records over the platform's display backend. Listing keeps no state, while
 * a mode change first saves the mode it finds, and a later call with a null mode returns to it.
 * One mutex covers the saved mode and the change.
 */
#include "video_settings.h"

#include <mutex>

#include "platform/display.h"

namespace {

std::mutex g_mu;
bool g_saved = false;
plat::DisplayMode g_registryMode;

}  // namespace

bool EnumVideoDisplaySettings(uint32_t index, VideoDevMode* mode) {
    if (!mode) return false;
    plat::DisplayMode m;
    if (index == kEnumCurrentSettings) {
        m = plat::display().current();
        if (!m.width) return false;
    } else {
        const std::vector<plat::DisplayMode> modes = plat::display().modes();
        if (index >= modes.size()) return false;
        m = modes[index];
    }
    mode->fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency;
    mode->bitsPerPel = m.bits;
    mode->width = m.width;
    mode->height = m.height;
    mode->frequency = m.refresh;
    return true;
}

int32_t ChangeVideoDisplaySettings(const VideoDevMode* mode, uint32_t) {
    plat::DisplayBackend& d = plat::display();
    std::lock_guard g(g_mu);
    // Saved once per process, so after several changes null still leads back to the starting mode.
    if (!g_saved) {
        g_registryMode = d.current();
        g_saved = true;
    }
    if (!mode) return d.set_mode(g_registryMode) ? kDispChangeSuccessful : kDispChangeFailed;
    // A field without its flag keeps its current value, such as the refresh rate when no frequency
    // is given.
    plat::DisplayMode m = d.current();
    if (mode->fields & kDmPelsWidth) m.width = mode->width;
    if (mode->fields & kDmPelsHeight) m.height = mode->height;
    if (mode->fields & kDmBitsPerPel) m.bits = mode->bitsPerPel;
    if (mode->fields & kDmDisplayFrequency) m.refresh = mode->frequency;
    return d.set_mode(m) ? kDispChangeSuccessful : kDispChangeBadMode;
}
