// String ids, error keys and limits of the video module.
#pragma once
#include <cstdint>

inline constexpr uint16_t kVideoErrorFamily = 24;

// These numbers go to LoadModuleString and the inspection calls as string ids, so each must agree
// with the module's string table; renumbering one changes the text that is shown.
enum VideoString : uint32_t {
    kStrGraphicsController = 2002,
    kStrPrimaryController = 2094,
    kStrPrimaryMonitor = 2095,
    kStrUnknown = 2096,
    kStrUndeterminedController = 2125,
    kStrSixteenColours = 2362,
    kStrMonitorSerial = 2376,
    kStrPressNumber = 2387,
    kStrBiosVersion = 2388,
    kStrAdapterString = 2391,
    kStrAdapterType = 2392,
    kStrChipType = 2393,
    kStrDacType = 2394,
    kStrBiosString = 2396,
    kStrMemory = 2397,
    kStrPciInformation = 2398,
    kStrPciVendor = 2401,
    kStrPciDevice = 2402,
    kStrPciSubVendor = 2403,
    kStrPciSubDevice = 2404,
    kStrGraphicsSystem = 2405,
    kStrVgaSearch = 2406,
    kStrMemorySize = 2412,
    kStrMonitorName = 2415,
    kStrWidth = 2418,
    kStrHeight = 2419,
    kStrBpp = 2420,
    kStrEncodedSerial = 2423,
    kStrDisplayClass = 2460,
};

// VideoDevice puts its outline node under this mask and the inventory gives its graphics rows the
// same one, so the two must stay equal.
inline constexpr uint32_t kGraphicsMask = 32;
inline constexpr uint32_t kMonitorMask = 34;
inline constexpr bool kDetailOnly = true;
inline constexpr const char* kVideoModuleName = "MOD_VIDEO.DLL";
