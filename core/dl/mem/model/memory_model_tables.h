// The two machine-family tables of the memory model: flag words, and cache
// geometry. Both are searched with the same four keys (raw system id,
// system id, EISA CPU id, processor type; 0 matches anything) from the
// first row; a raw system id key of 0xFFFF ends each table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace memmodel {

inline constexpr uint16_t kTableEnd = 0xFFFF;

struct MemoryModelRow {
    uint16_t RawSystemId, SystemId, EisaCpuId, CpuType;
    uint32_t ChipsetFlags;
    uint32_t ChipsetFlags2;
    uint16_t CacheControl;
};

struct CacheEntry {
    uint16_t SizeKB;
    uint16_t LineBytes;
    uint8_t Ways;
    uint16_t Attributes;
};

// Cache attribute bits: 0 present; 2, 3 and 5 ask for the presence checks
// at port EDh, at ports C63h/C64h and for the two-byte check at C63h.
inline constexpr uint16_t kCachePresent = 1u << 0;
inline constexpr uint16_t kCacheCheckED = 1u << 2;
inline constexpr uint16_t kCacheCheckC63 = 1u << 3;
inline constexpr uint16_t kCacheCheckC63Pair = 1u << 5;

inline constexpr CacheEntry kNoCache{0, 0, 0, 0};
inline constexpr CacheEntry kCode8{8, 32, 4, kCachePresent};
inline constexpr CacheEntry kData8{8, 32, 2, kCachePresent};
inline constexpr CacheEntry kData8Small{8, 16, 4, kCachePresent};
inline constexpr CacheEntry kL2Small{64, 32, 4, kCachePresent};
inline constexpr CacheEntry kL2Common{256, 32, 2, kCachePresent};
inline constexpr CacheEntry kL2Wide{512, 64, 2, kCachePresent};
inline constexpr CacheEntry kL2CheckED{256, 32, 1, kCachePresent | kCacheCheckED};
inline constexpr CacheEntry kL2CheckC63{256, 32, 4, kCachePresent | kCacheCheckC63};
inline constexpr CacheEntry kL3{2048, 64, 2, kCachePresent};

struct CacheModelRow {
    uint16_t RawSystemId, SystemId, EisaCpuId, CpuType;
    // The first-level instruction cache, then levels 1, 2 and 3.
    CacheEntry Entries[4];
};

extern const MemoryModelRow kMemoryModelTable[];
extern const CacheModelRow kCacheModelTable[];

}  // namespace memmodel
