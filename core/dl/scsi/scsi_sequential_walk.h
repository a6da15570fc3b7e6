// What the writing tests that walk a range in order share: their test
// numbers, the medium before a run, the range's iterator and the steps
// after the walk.
#pragma once
#include <cstdint>

#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kSeqWrcTestNumber = 5, kSeqRwcTestNumber = 7, kRegionTestNumber = 23, kOneThirdAccessTestNumber = 31 };
}  // namespace scsimod

namespace scsimod {

// The medium before a run: refreshed, then the media type check when it is
// asked for (code 15), else the insert prompt (code 57).
int PrepareWalkMedium(MediaBaseTest& t, uint16_t* code, uint32_t verify_ms = 5000);
// The range's iterator, upwards or downwards, every Increment-th block
// unless the factory line asks for every one.
void SetDirectedWalk(MediaBaseTest& t, const ZVXSpinButton* start, const ZVXSpinButton* end,
                     const ZVXSpinButton* increment);
// The iterator released, the medium taken out when asked, the result
// reported and the message area freed.
void FinishWalk(MediaBaseTest& t, int result, uint16_t number, uint16_t code, const SENSE_AREA& sense, int64_t block);

}  // namespace scsimod
