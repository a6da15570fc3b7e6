// The configuration manager calls as the utility library binds them by name
// from "CfgMgr32.DLL". Device nodes and log-configuration handles are 32-bit
// numbers; every call returns a CONFIGRET code, 0 on success.
#pragma once
#include <cstdint>

namespace cfgmgr {

using ConfigRet = uint32_t;
using DevInst = uint32_t;

// The fixed underlying type is the return type of the function pointers below, so a result
// compares with these names without a cast. The values are those of the Windows configuration
// manager header and must stay as they are, since the library returns them as plain numbers.
enum : ConfigRet {
    kCrSuccess = 0x00,
    kCrInvalidPointer = 0x03,
    kCrInvalidDevNode = 0x05,
    kCrNoSuchDevNode = 0x0D,
    // Ends a walk over a node's log configurations: GetFirstLogConfExFn gives the first handle,
    // GetNextLogConfExFn takes the current one, and this code means no further one exists rather
    // than that the walk broke.
    kCrNoMoreLogConf = 0x0E,
    kCrNoMoreResDes = 0x0F,
    // The length passed was too small. Devices can arrive between the size call and the list call,
    // so even a size just obtained can lead here.
    kCrBufferSmall = 0x1A,
    kCrCallNotImplemented = 0x34,
};

// The version the callers require.
constexpr uint16_t kConfigMgVersion = 0x0400;

using GetVersionFn = uint16_t (*)();
using LocateDevNodeAFn = ConfigRet (*)(DevInst* out, const char* device_id, uint32_t flags);
using GetDeviceIdListSizeAFn = ConfigRet (*)(uint32_t* len, const char* filter, uint32_t flags);
using GetDeviceIdListAFn = ConfigRet (*)(const char* filter, char* buffer, uint32_t len, uint32_t flags);
using GetDeviceIdListSizeExWFn = ConfigRet (*)(uint32_t* len, const char16_t* filter, uint32_t flags, uint32_t machine);
using GetDeviceIdListExWFn = ConfigRet (*)(const char16_t* filter, char16_t* buffer, uint32_t len, uint32_t flags,
                                           uint32_t machine);
using GetDeviceIdSizeFn = ConfigRet (*)(uint32_t* len, DevInst node, uint32_t flags);
using GetDeviceIdAFn = ConfigRet (*)(DevInst node, char* buffer, uint32_t len, uint32_t flags);
using GetRelativeExFn = ConfigRet (*)(DevInst* out, DevInst node, uint32_t flags, uint32_t machine);
using GetFirstLogConfExFn = ConfigRet (*)(uint32_t* log_conf, DevInst node, uint32_t flags, uint32_t machine);
using GetNextLogConfExFn = ConfigRet (*)(uint32_t* log_conf, uint32_t current, uint32_t flags, uint32_t machine);
using GetNextResDesFn = ConfigRet (*)(uint32_t* res_des, uint32_t current, uint32_t for_resource,
                                      uint32_t* resource_id, uint32_t flags);
using GetResDesDataFn = ConfigRet (*)(uint32_t res_des, void* buffer, uint32_t len, uint32_t flags);
using GetResDesDataSizeFn = ConfigRet (*)(uint32_t* size, uint32_t res_des, uint32_t flags);

}  // namespace cfgmgr
