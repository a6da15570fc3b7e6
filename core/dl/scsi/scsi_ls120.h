// What the LS-120 drive's own tests share: both change the medium, so
// they ask the operator first (factory runs excepted) and end aborted when
// the write gate holds a change back.
#pragma once
#include <cstdint>

#include "scsi_media_base.h"

namespace scsimod {

constexpr uint32_t kLs120RefreshMs = 6000;
constexpr uint32_t kLs120VerifyMediaMs = 5000;
constexpr uint32_t kLs120BlockBytes = 512;

// Asks before a test that changes the medium; true to go on. Factory runs,
// which do not prompt, go on without asking.
bool AskToChangeMedium(MediaBaseTest& test);

}  // namespace scsimod
