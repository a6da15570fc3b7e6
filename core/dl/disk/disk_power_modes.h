// The power modes CHECK POWER MODE reports.
#pragma once
#include <cstdint>

inline constexpr uint8_t kPowerStandby = 0x00, kPowerActive = 0xFF;
