// What the tests of the recorders and DVD readers share: their failure
// codes, the levels of their records and controls, the block they read and
// write, and the write parameters page of a data track.
#pragma once
#include <cstdint>

#include "scsi_media_base.h"

class RecorderDevice;

namespace scsimod {

enum : uint16_t {
    kCodeModeSense = 47,
    kCodeModeSelect = 48,
    kCodeSyncCache = 49,
    kCodeNoWritableAddress = 59,
};

// Every level but the two lowest, for the records and the controls.
constexpr uint32_t kRecorderLevels = 0xFFFFFFFCu;
constexpr int32_t kRecorderControlMask = static_cast<int32_t>(kRecorderLevels);
constexpr int kRecorderBlock = 2048;
constexpr uint32_t kNoWritableAddress = 0xFFFFFFFFu;

// The write parameters page set for a data track: write type 0, no test
// write, track mode 7, data block type 8; sent 2 bytes longer than the
// mode data length says. 1 set, 0 failed with the code, -1 held back by
// the write gate (nothing changed: the run ends).
int SetDataTrackParameters(RecorderDevice* rec, bool keep_byte0, SENSE_AREA* sense, uint16_t* code);

}  // namespace scsimod
