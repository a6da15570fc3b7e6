// The simulated display adapter: its modes, the current mode, the monitors'
// EDID, its ROM, the frame buffer's pitch and faults, as described.
#pragma once
#include <mutex>

#include "platform/display.h"
#include "sim/display_description.h"

namespace sim {

class DisplayModel : public plat::DisplayBackend {
public:
    explicit DisplayModel(const DisplayDesc& d);
    plat::DisplayAdapter adapter() override { return d_.adapter; }
    std::vector<plat::DisplayMode> modes() override { return d_.modes; }
    plat::DisplayMode current() override;
    bool set_mode(const plat::DisplayMode& m) override;
    std::vector<std::vector<uint8_t>> edid() override { return d_.edid; }
    std::vector<uint8_t> rom() override { return d_.rom; }
    uint32_t pitch(uint32_t width, uint32_t bits) override;
    std::vector<plat::FrameBufferFault> faults() override { return d_.faults; }
    uint16_t vbe_memory_64k() override { return d_.vbe_memory_64k; }

private:
    std::mutex mu_;
    DisplayDesc d_;
    plat::DisplayMode current_;
};

}  // namespace sim
