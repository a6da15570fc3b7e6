// String ids and fixed values of the memory module.
#pragma once
#include <cstdint>

enum MemoryString : uint32_t {
    IDS_RWC_TEST = 2001,
    IDS_NOISE_TEST = 2002,
    IDS_RANDOM_DATA_TEST = 2003,
    IDS_RANDOM_ADDRESS_TEST = 2004,
    IDS_ADDRESS_TEST = 2005,
    IDS_AVAILABLE_PHYSICAL = 2010,
    IDS_STARTING_MEMORY = 2012,
    IDS_COMPLETE = 2013,
    IDS_USAGE = 2036,
    IDS_ERROR_CAPTION = 2041,
    IDS_CANNOT_LOAD_DRIVER = 2042,
    IDS_WRONG_DRIVER_VERSION = 2043,
    IDS_EXPECTED_DRIVER_VERSION = 2044,
    IDS_LOWEST_ADDRESS = 2047,
    IDS_HIGHEST_ADDRESS = 2048,
    IDS_SMALLEST_SIZE = 2049,
    IDS_BIGGEST_SIZE = 2050,
    IDS_FREE_LOCKABLE_PAGES = 2051,
    IDS_LINEAR_SPACE_PAGES = 2052,
    IDS_PHYSICAL_PAGES = 2053,
    IDS_FREE_POOL_PAGES = 2054,
    IDS_COMMITTED_PAGES = 2055,
    IDS_FREE_PHYSICAL = 2056,
    IDS_WALK_TEST = 2059,
    IDS_MARCH_TEST = 2060,
    IDS_STRESS_TEST = 2081,
    IDS_SPD_EEPROM_TEST = 2106,
    IDS_PASS_OF = 2121,
    IDS_MAT_TEST = 2122,
    IDS_DETERMINING_MEMORY = 2124,
    IDS_DRAIN_TEST = 2127,
    IDS_ON_PROCESSOR = 2133,
    IDS_CACHE_TOGGLE_DISABLED = 2135,
    IDS_TOTAL_SYSTEM_MEMORY = 2137,
    IDS_UNIT_AT = 2178,
    IDS_UNIT_GHZ = 2179,
    IDS_UNIT_MHZ = 2180,
    IDS_CARTRIDGE_LED_TEST = 2194,
    IDS_DIMM_LED_TEST = 2195,
    IDS_RANDOM_LED_TEST = 2196,
    IDS_KEY_RWC = 7001,
    IDS_KEY_NOISE = 7002,
    IDS_KEY_RDAP = 7003,
    IDS_KEY_RADR = 7004,
    IDS_KEY_ADDR = 7005,
    IDS_KEY_WALK = 7039,
    IDS_KEY_MARCH = 7041,
    IDS_KEY_DEVICE = 7049,
    IDS_KEY_STRESS = 7053,
    IDS_KEY_SPD_EEPROM = 7058,
    IDS_KEY_MAT = 7062,
    IDS_KEY_DRAIN = 7063,
    IDS_KEY_MEMLOCKDEBUG = 7065,
    IDS_KEY_CARD_LED = 7076,
    IDS_KEY_DIMM_LED = 7077,
    IDS_KEY_RANDOM_LED = 7078,
};

// Error keys: the family, a unit key per test and the kinds.
inline constexpr uint16_t kMemErrorFamily = 2;
enum MemoryErrorKind : uint16_t {
    kMemErrBlockSize = 2,
    kMemErrCompare = 3,
    kMemErrChipsetEcc = 4,
    kMemErrCacheOffGone = 12,
    kMemErrUnknownUnit = 96,
    kMemErrLed = 52,
};

inline constexpr uint32_t kMemoryCategory = 0x40;
inline constexpr int32_t kMaskAll = -1;
inline constexpr int32_t kMaskAuditorDeveloper = 0x50;
inline constexpr uint32_t kMemTextSize = 81;
inline constexpr int kPlatformNt = 2;
