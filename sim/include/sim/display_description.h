// What a description says of the machine's display (sim/README.md, the
// display-* settings).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace sim {

struct DisplayDesc {
    bool present = false;
    plat::DisplayAdapter adapter;
    std::vector<plat::DisplayMode> modes;       // as listed, duplicates kept
    std::optional<plat::DisplayMode> current;   // else the first listed mode
    std::vector<std::vector<uint8_t>> edid;     // one block per monitor, raw
    std::vector<uint8_t> rom;
    uint32_t pitch_align = 4;                   // a line's bytes rounded up to this
    std::vector<plat::FrameBufferFault> faults;
    std::vector<plat::DisplayMode> refused;     // mode changes the display refuses
    uint16_t vbe_memory_64k = 0;
};

}  // namespace sim
