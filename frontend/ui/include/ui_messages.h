// Window messages the window layer itself routes (numbers as designed).
#pragma once
#include <cstdint>

namespace ui {
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmCommand = 0x0111;
// Test messages the MDI client hands to the Status page's handlers.
inline constexpr uint32_t kFirstTestMessage = 9051;
inline constexpr uint32_t kLastTestMessage = 9091;
// The identify-status message modules send to the splash.
inline constexpr uint32_t kWmIdentifyStatus = 9000;
}  // namespace ui
