// The display settings of the user interface library, over the active
// machine's display: the listed modes (duplicates kept, as a mode listed at
// several refresh rates is), the current mode and mode changes.
#pragma once
#include <cstdint>

inline constexpr uint32_t kDmBitsPerPel = 0x40000, kDmPelsWidth = 0x80000, kDmPelsHeight = 0x100000,
                          kDmDisplayFrequency = 0x400000;
inline constexpr int32_t kDispChangeSuccessful = 0, kDispChangeFailed = -1, kDispChangeBadMode = -2;
inline constexpr uint32_t kEnumCurrentSettings = 0xFFFFFFFFu;

struct VideoDevMode {
    uint16_t size = 148;
    uint32_t fields = 0;
    uint32_t bitsPerPel = 0, width = 0, height = 0, frequency = 0;
};

// Entry `index` of the list (kEnumCurrentSettings: the current mode); false
// past the end.
bool EnumVideoDisplaySettings(uint32_t index, VideoDevMode* mode);
// Null: back to the mode the session started with. A DISP_CHANGE result.
int32_t ChangeVideoDisplaySettings(const VideoDevMode* mode, uint32_t flags);
