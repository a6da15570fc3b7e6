// What the tests that visit randomly chosen blocks share: their test
// numbers, the range, count and coverage controls every one of them
// carries, the parameter block around those, and the steps around each
// random kernel.
#pragma once
#include <functional>
#include <initializer_list>

#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t {
    kRandReadTestNumber = 4,
    kRandomWrcTestNumber = 6,
    kRandomRwcTestNumber = 8,
    kRandVerifyTestNumber = 17,
};
}  // namespace scsimod

// The range, count and coverage controls every random test carries.
struct RandomRange {
    ZVXSpinButton* start = nullptr;
    ZVXSpinButton* end = nullptr;
    ZVXSpinButton* maximum = nullptr;
    ZVXSpinButton* coverage = nullptr;
    void Delete();
};

namespace scsimod {

// The block of a random test: the range controls (created here) after the
// medium's, then the test's own; `quickCount` is the quick value of
// "MaxBlocks" (-1: the long one).
bool WriteRandomBlock(MediaBaseTest& t, ZVXTestParametersRecord*& parameters, RandomRange& r, int32_t quickCount,
                      std::initializer_list<MediaBaseTest::Param> own);
// The end is not below the start.
bool ValidRange(const RandomRange& r);
// The steps around every random kernel: the medium (its type or insert
// check when `gate`), the range and its iterator, the run, the report.
using RandomKernel = std::function<int(SENSE_AREA* sense, uint16_t* code, int64_t* block)>;
void RunRandom(MediaBaseTest& t, const RandomRange& r, uint16_t number, bool gate, const RandomKernel& kernel);

}  // namespace scsimod
