// String ids and error keys of the drive-array module.
#pragma once
#include <cstdint>

namespace darray {

inline constexpr uint32_t kParameterAreaUnits = 16;
inline constexpr uint32_t kStorageCategory = 16;
inline constexpr uint16_t kErrorFamily = 42;
inline constexpr uint16_t kRandomReadCode = 24;
inline constexpr uint16_t kSequentialReadCode = 25;
// Our own status of a read that was never sent: the interface mutex was not
// had in time. Its rows carry the controller time-out text.
inline constexpr uint16_t kLockTimedOut = 101;
// The slot of a controller the interface knows no slot of.
inline constexpr int32_t kNoSlot = 255;

enum : uint32_t {
    IDS_GROUP = 2001,
    IDS_TITLE = 2003,
    IDS_DESCRIPTION = 2004,
    IDS_DRIVE_TITLE = 2005,       // the title, its number, the controller's, the logical drive's
    IDS_CONTROLLER_TITLE = 2006,  // the same without a logical drive
    IDS_RANDOM_READ = 2103,
    IDS_READ_TEST = 2104,
    IDS_MODEL_GENERIC = 2124,
    IDS_MODEL_2E = 2125,
    IDS_MODEL_2P = 2126,
    IDS_MODEL_2SL = 2128,
    IDS_FC_HOST_E = 2130,
    IDS_FC_HOST_P = 2131,
    IDS_FC_ARRAY = 2132,
    IDS_SLOT_LABEL = 2133,
    IDS_CAPACITY = 2134,
    IDS_WWN = 2135,
    IDS_SERIAL = 2136,
    IDS_CONSISTS_OF = 2137,
    IDS_COMPOSITION = 2138,  // also the base of the number words: 2138 + n
    IDS_GB_FORMAT = 2153,
    IDS_MB_FORMAT = 2154,
    IDS_FIBRE_SLOT = 2155,
    IDS_FIRMWARE = 2157,
    IDS_SCSI_BUS = 2158,
    IDS_SCSI_ID = 2159,
    IDS_DRIVE_MODEL = 2160,
    IDS_DRIVE_SERIAL = 2161,
    IDS_DRIVE_FIRMWARE = 2162,
    IDS_PHYSICAL_DRIVE = 2163,
    IDS_LOGICAL_DRIVE = 2164,
    IDS_START_TITLE = 2210,
    IDS_END_TITLE = 2211,
    IDS_TO_TEST_TITLE = 2212,
    IDS_INCREMENT_TITLE = 2213,
    IDS_CONTROLLER_ERROR = 2396,
    IDS_READING_BLOCK = 2504,
    IDS_READING = 2505,
    IDS_FT_NONE = 2510,
    IDS_FT_LABEL = 2511,
    IDS_FT_GUARDING = 2512,
    IDS_FT_MIRRORING = 2513,
    IDS_FT_DISTRIBUTED = 2514,  // also the base of the drive-state texts: 2514 + state
    IDS_NOT_ALLOWED = 2527,
    IDS_UNKNOWN = 2530,
    IDS_BLOCK = 2531,
    IDS_NOT_ANSWERING = 2532,  // why a controller that did not come up is not tested
    IDS_DEVICE_KEYWORD = 7001,
    IDS_RANDOM_READ_KEY = 7103,
    IDS_READ_TEST_KEY = 7104,
    IDS_BLOCK_LABEL = 7114,
    IDS_START_KEY = 7209,
    IDS_END_KEY = 7210,
    IDS_TO_TEST_KEY = 7211,
    IDS_TO_SKIP_KEY = 7212,
};

inline constexpr uint32_t kNumberWords = 14;
inline constexpr uint32_t kDriveStates = 12;

}  // namespace darray
