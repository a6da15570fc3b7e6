/*
 * Brackets a block walk for the tests that call it: the medium is prepared, an iterator over the
 * clamped range is handed to the test, and after the walk it is released before the result is
 * reported.
 */
#include "scsi_sequential_walk.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {
constexpr uint32_t kMediaRefreshMs = 6000;
}  // namespace

int scsimod::PrepareWalkMedium(MediaBaseTest& t, uint16_t* code, uint32_t verify_ms) {
    t.RefreshMedia(kMediaRefreshMs);
    return t.PrepareMedia(verify_ms, code);
}

void scsimod::SetDirectedWalk(MediaBaseTest& t, const ZVXSpinButton* start, const ZVXSpinButton* end,
                              const ZVXSpinButton* increment) {
    uint32_t s, e;
    bool up;
    t.ClampDirectedRange(start->GetValue(), end->GetValue(), &s, &e, &up);
    // The skip is the number of blocks passed over between two visits, so an increment of 1000
    // gives 999. Values below 1 count as 1, which keeps the unsigned result from wrapping.
    const uint32_t skip = GetTestingInterface() ? 0 : static_cast<uint32_t>(std::max(increment->GetValue(), 1) - 1);
    if (up) t.SetIterator(new SeqIncreasingIterator(s, e, 1, skip));
    else t.SetIterator(new SeqDecreasingIterator(s, e, 1, skip));
}

void scsimod::FinishWalk(MediaBaseTest& t, int result, uint16_t number, uint16_t code, const SENSE_AREA& sense,
                         int64_t block) {
    t.ReleaseIterator();
    t.RemoveMediaIfAsked();
    t.ReportBlockResult(result, t.GetStorageDevice()->GetErrorFamily(), number, code, sense, block, 0, 0);
    t.FreeMessageArea();
}
