// The entries of a drive's SMART attribute and threshold pages.
#pragma once
#include <cstdint>

inline constexpr int kSmartEntries = 30;
inline constexpr int kSmartEntryBytes = 12;
inline const uint8_t* SmartEntry(const uint8_t* page, int i) { return page + 2 + i * kSmartEntryBytes; }
