// String ids and fixed values of the memory module.
#pragma once
#include <cstdint>

// Names the numbers by which the module asks for its texts and keywords and labels its errors. The
// ids in the 2000s go to calls that load or show a string, such as the LED prompts; those in the
// 7000s go where a keyword is taken, such as the LED loop button. The values must agree with the
// module's string table, so they are written out one by one. A gap is not a free id: the MAT test
// loads 2123, which has no name here.
enum MemoryString : uint32_t {
    IDS_RWC_TEST = 2001,
    IDS_NOISE_TEST = 2002,
    IDS_RANDOM_DATA_TEST = 2003,
    IDS_RANDOM_ADDRESS_TEST = 2004,
    IDS_ADDRESS_TEST = 2005,
    IDS_AVAILABLE_PHYSICAL = 2010,
    IDS_STARTING_MEMORY = 2012,
    IDS_COMPLETE = 2013,
    IDS_FAILED_ADDRESS = 2015,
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
    IDS_LOOP = 2072,
    IDS_STOP_ON_ERROR = 2074,
    IDS_EXPECTED_ACTUAL = 2080,
    IDS_STRESS_TEST = 2081,
    IDS_GENERIC_MEMORY_MODEL = 2087,
    IDS_GENERIC_CACHE_MODEL = 2088,
    IDS_SPD_EEPROM_TEST = 2106,
    IDS_TESTING_SPD_DIMM = 2107,
    IDS_SPD_BIOS_ERROR = 2108,
    IDS_SPD_MISMATCH = 2110,
    IDS_SPD_READ_ERROR = 2112,
    IDS_SPD_WRITE_ERROR = 2113,
    IDS_CHECKSUM_START = 2116,
    IDS_CHECKSUM_END = 2117,
    IDS_CHECKSUM_VERIFY = 2118,
    IDS_SPD_CHECKSUM_ERROR = 2119,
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
    IDS_OBSERVE_CARTRIDGE_LEDS = 2203,
    IDS_OBSERVE_DIMM_LEDS = 2204,
    IDS_WHICH_DIRECTION = 2205,
    IDS_INVALID_INPUT = 2206,
    IDS_WHICH_CARTRIDGE = 2207,
    IDS_KEY_RWC = 7001,
    IDS_KEY_NOISE = 7002,
    IDS_KEY_RDAP = 7003,
    IDS_KEY_RADR = 7004,
    IDS_KEY_ADDR = 7005,
    IDS_KEY_WALK = 7039,
    IDS_KEY_MARCH = 7041,
    IDS_KEY_LOOP = 7044,
    IDS_KEY_STOP_ON_ERROR = 7046,
    IDS_KEY_DEVICE = 7049,
    IDS_KEY_STRESS = 7053,
    IDS_KEY_SPD_EEPROM = 7058,
    IDS_KEY_CSUM_START = 7059,
    IDS_KEY_CSUM_END = 7060,
    IDS_KEY_CSUM_VERIFY = 7061,
    IDS_KEY_MAT = 7062,
    IDS_KEY_DRAIN = 7063,
    IDS_KEY_MEMLOCKDEBUG = 7065,
    IDS_KEY_CARD_LED = 7076,
    IDS_KEY_DIMM_LED = 7077,
    IDS_KEY_RANDOM_LED = 7078,
};

// Error keys: the family, a unit key per test and the kinds.
inline constexpr uint16_t kMemErrorFamily = 2;
// Unit keys of the SPD EEPROM and LED tests.
inline constexpr uint16_t kMemUnitSpdEeprom = 39;
// A wrong answer in the cartridge sweep is posted under family 2, unit 40, kind 52.
inline constexpr uint16_t kMemUnitCartridgeLed = 40;
inline constexpr uint16_t kMemUnitDimmLed = 41;
inline constexpr uint16_t kMemUnitRandomLed = 42;
// The kind is the third part of an error key. The LED tests read an ErrorCode of 0 as no error, so
// a kind must not be 0.
enum MemoryErrorKind : uint16_t {
    kMemErrBlockSize = 2,
    kMemErrCompare = 3,
    kMemErrChipsetEcc = 4,
    kMemErrCacheOffGone = 12,
    kMemErrSpdRead = 13,
    kMemErrSpdWrite = 14,
    kMemErrSpdMismatch = 15,
    kMemErrSpdChecksum = 16,
    kMemErrUnknownUnit = 96,
    // Shared by the LED tests; the unit key tells which of them failed.
    kMemErrLed = 52,
};

// Used both for the device's outline node and for the LED tests' records.
inline constexpr uint32_t kMemoryCategory = 0x40;
// All 32 bits set, so no user level is masked out.
inline constexpr int32_t kMaskAll = -1;
// Bits 4 and 6 (0x10 + 0x40).
inline constexpr int32_t kMaskAuditorDeveloper = 0x50;
// Room for 80 characters and the terminator. It also limits how far SplitDeviceTitle scans, so
// changing it changes both.
inline constexpr uint32_t kMemTextSize = 81;
inline constexpr int kPlatformNt = 2;
