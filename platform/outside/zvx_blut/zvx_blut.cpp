// Stand-in of the Bluetooth helper library "zvx_blut.dll": the radios are
// the devices of the active machine's USB tree with a Bluetooth interface
// (class E0h, subclass 1, protocol 1) in their configuration.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/hardware.h"
#include "platform/input.h"

#define BLUT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool is_radio(const plat::UsbNode& n) {
    const auto& c = n.configuration;
    for (size_t i = 0; i + 8 < c.size() && c[i] >= 2; i += c[i])
        if (c[i + 1] == 4 && c[i + 5] == 0xE0 && c[i + 6] == 1 && c[i + 7] == 1) return true;
    return false;
}

std::vector<plat::UsbNode> radios() {
    std::vector<plat::UsbNode> out;
    plat::InputBackend* input = plat::machine().input();
    if (!input) return out;
    std::function<void(const std::vector<std::optional<plat::UsbNode>>&)> walk = [&](const auto& ports) {
        for (const auto& n : ports) {
            if (!n) continue;
            if (is_radio(*n)) out.push_back(*n);
            walk(n->ports);
        }
    };
    for (const auto& c : input->usb_controllers()) walk(c.ports);
    return out;
}

}  // namespace

// Non-zero when a local radio is found.
BLUT_EXPORT int32_t FindDevice() { return radios().empty() ? 0 : 1; }

// The devices the local radios find in range.
BLUT_EXPORT int32_t InitializeBTStack() {
    int32_t found = 0;
    for (const auto& r : radios()) found += r.in_range;
    return found;
}
