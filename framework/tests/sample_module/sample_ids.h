// String ids of the sample module.
#pragma once
#include <cstdint>

// A test's keyword id here is its name id plus 100: 2101 and 2201 for the soak test.
enum SampleString : uint32_t {
    IDS_DEVICE_TITLE = 2000,
    IDS_DEVICE_DESCRIPTION = 2001,
    IDS_QUICK_NAME = 2100,
    IDS_SOAK_NAME = 2101,
    IDS_ESTIMATE_NAME = 2102,
    IDS_QUICK_KEYWORD = 2200,
    IDS_SOAK_KEYWORD = 2201,
    IDS_ESTIMATE_KEYWORD = 2202,
    IDS_REPEAT_COUNT = 2300,
    IDS_IDENTIFYING = 2301,
};
