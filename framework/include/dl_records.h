// The records of DLEntryPoint (contract/module_records.h) and the module
// strings the framework itself uses.
#pragma once
#include <cstdint>

#include "contract/module_records.h"

// --- module strings the framework uses ---------------------------------------
// Every module carries these ids in its string tables (the framework's own
// table is compiled into every module, see cmake/Modules.cmake).

enum DLFrameworkString : uint32_t {
    DL_STR_EXPECTED_VALUE = 1003,
    DL_STR_ACTUAL_VALUE = 1004,
    DL_STR_TESTING = 1005,
    DL_STR_NO_LIBRARY = 1006,        // %d: the request type
    DL_STR_ALLOCATION_FAILED = 1007,
    DL_STR_WRONG_VERSION = 1008,
    DL_STR_INITIALIZE_FAILED = 1009,
    DL_STR_IDENTIFY_FAILED = 1010,
    DL_STR_TEST_TIME_FAILED = 1011,  // %s %d %d: library, device id, test id
    DL_STR_SHUTDOWN_FAILED = 1012,
    DL_STR_VALIDATE_FAILED = 1013,
    DL_STR_LAUNCH_FAILED = 1014,     // %s %d %d
    DL_STR_TERMINATE_FAILED = 1015,  // %s %d %d
    DL_STR_UNINITIALIZE_FAILED = 1016,
    DL_STR_UNSUPPORTED = 1017,       // %d: the request type
};

// Name and text ids of the expected and actual values of an error report.
inline constexpr uint32_t kDLExpectedValueNameId = 6000;
inline constexpr uint32_t kDLActualValueNameId = 6001;
