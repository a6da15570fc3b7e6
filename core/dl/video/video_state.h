// The video module's state, owned by its library and handed to its devices,
// through which the video tests reach it: the display adapters and the
// attached displays identification found, and the display time-out the
// power state calls saved.
#pragma once
#include <cstdint>
#include <mutex>

#include "video_ddraw.h"

inline constexpr uint32_t kMaxDisplayAdapters = 16;
inline constexpr uint32_t kMaxAttachedDisplays = 8;

struct DisplayAdapterEntry {
    DDGuid guid;              // all zero for the primary display driver
    char description[256];
    char driverName[64];
};

struct AttachedDisplayDevice {
    char deviceName[32];
    char deviceString[128];
    uint32_t stateFlags;
};

struct VideoState {
    // DirectDraw's adapters (the NT 5 family's discovery lists them).
    DisplayAdapterEntry adapters[kMaxDisplayAdapters] = {};
    uint32_t adapterCount = 0;
    AttachedDisplayDevice attached[kMaxAttachedDisplays] = {};
    uint32_t attachedCount = 0;
    // The display time-out before the first power state a test set, put
    // back by the next "on": one for the module, whichever test set it.
    std::mutex powerMutex;
    bool timeoutSaved = false;
    int32_t savedTimeout = 0;
};
