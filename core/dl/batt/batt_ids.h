// The battery module's string ids, error keys and constants.
#pragma once
#include <cstddef>
#include <cstdint>

// Holds the numbers the battery library, its devices and its tests share: buffer sizes, BIOS
// addresses and commands, error keys and string ids. The string ids are looked up in the module's
// string table, so a changed value needs the same change there.
inline constexpr const char* kBattModuleName = "MOD_BATT.DLL";
inline constexpr uint32_t kBattAreaUnits = 16;
inline constexpr uint16_t kBattErrorFamily = 83;
inline constexpr uint32_t kBattCategory = 1;
// Size of a text buffer with its closing zero; texts put together from two parts use twice this.
inline constexpr size_t kBattTextSize = 80;
inline constexpr int32_t kBattAllLevels = -1;
// The user level mask of the charge level and shipping mode tests, bits 2 and 3; the other two
// tests register with all bits set.
inline constexpr uint32_t kBattFactoryLevels = 12;
// Positions lie two addresses apart from kBattFirstAddress, so eight of them cover 0x30 to 0x3E.
inline constexpr int kBattPositions = 8;
inline constexpr uint8_t kBattAbsent = 255;
inline constexpr uint8_t kBattFirstAddress = 0x30;

// The second error key: the test.
enum : uint16_t { kKeyDischarge = 1, kKeyShipMode = 2, kKeyFailureCheck = 3, kKeyChargeLevel = 4 };
// Kept apart from the keys above, which also serve as the codes of the other failures.
inline constexpr uint16_t kCodePermanentFailure = 128;

// Battery commands of E84Ch and sub-functions of E84Fh.
enum : uint8_t { kCmdPresence = 1, kCmd9 = 9, kCmd10 = 10, kCmd12 = 12, kCmdShipMode = 128 };
// A test takes control (4), commands a charge or discharge (2 or 5), and leaves with hold (3) and
// then control (4).
enum : uint8_t { kSubStatus = 1, kSubCharge = 2, kSubHold = 3, kSubControl = 4, kSubDischarge = 5 };

enum : uint32_t {
    IDS_BATTERY = 2000,
    IDS_BATTERY_UNITS = 2001,
    IDS_POWER_SOURCE = 2002,
    IDS_AC = 2004,
    IDS_DC = 2005,
    IDS_UNKNOWN_SOURCE = 2006,
    IDS_BATTERY_STATUS = 2007,
    IDS_HIGH = 2008,
    IDS_LOW = 2009,
    IDS_CRITICAL = 2010,
    IDS_CHARGING = 2011,
    IDS_NO_SYSTEM_BATTERY = 2012,
    IDS_UNKNOWN_CONDITION = 2013,
    IDS_LIFE_PERCENT = 2014,
    IDS_PRESENT = 2028,
    IDS_NOT_PRESENT = 2029,
    IDS_NEEDS_CALIBRATION = 2030,
    IDS_PERMANENT_FAILURE_SET = 2031,
    IDS_CHEMISTRY = 2035,
    IDS_CHARGE_CAPACITY = 2037,
    IDS_DISCHARGE_TEST = 2101,
    IDS_MUST_BE_ON_AC = 2102,
    IDS_SHIP_MODE_TEST = 2103,
    IDS_SHIP_MODE_WARNING = 2104,
    IDS_FAILURE_CHECK_TEST = 2105,
    IDS_CHARGE_LEVEL_TEST = 2106,
    IDS_CURRENT_CHARGE = 2107,
    IDS_MUST_BE_ON_BATTERY = 2108,
    IDS_TITLE_WARNING_BOX = 2150,
    IDS_TITLE_MAX = 2151,
    IDS_TITLE_MIN = 2152,
    IDS_TITLE_USER_PROMPT = 2153,
    IDS_TITLE_RUNTIME = 2154,
    IDS_CAUTION = 2200,
    IDS_ATTENTION = 2201,
    IDS_UNPLUG_AC = 2202,
    IDS_PLUG_AC = 2203,
    IDS_KEY_BATT = 7000,
    IDS_KEY_DISCHARGE = 7100,
    IDS_KEY_CHARGE_LEVEL = 7101,
    IDS_KEY_FAILURE_CHECK = 7102,
    IDS_KEY_SHIP_MODE = 7103,
    IDS_PARAM_WARNING_BOX = 7200,
    IDS_PARAM_MAX = 7201,
    IDS_PARAM_MIN = 7202,
    IDS_PARAM_USER_PROMPT = 7203,
    IDS_PARAM_RUNTIME = 7204,
};
