// Shared inside zvx_scsi.
#pragma once
#include <cstdint>

#include "platform/sync.h"

namespace zvxscsi {

constexpr int32_t kPlatform9x = 1;
constexpr int32_t kPlatformNt = 2;
constexpr const char* kAspiLibrary = "WNASPI32.DLL";
constexpr uint8_t kMaxAdapters = 8;

// The platform id of the running system: 1 the 9x family, 2 NT.
int32_t platform();
// "\\.\SCSI<n>:" read and write, shared; plat::kInvalidHandle when absent.
plat::Handle open_port(uint8_t adapter);

}  // namespace zvxscsi
