/*
 * Verifies the chosen heads and tracks through the inherited verify test. The allowed error count
 * decides the shape of the walk: at zero it has no sector iterator from here, otherwise one is
 * added.
 */
#include "disk_diskette_seq_verify.h"

#include "disk_diskette_common.h"

namespace {

enum : uint32_t {
    kStrTotalErrorsTitle = 2218,
    kKeyTotErrors = 7220,
};

}  // namespace

SeqDisketteVerifyTest::~SeqDisketteVerifyTest() {
    delete block_;
    delete totalErrors_;
}

bool SeqDisketteVerifyTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // Created ahead of RegisterRange, whose callback below adds it to the record together with the
    // range controls.
    totalErrors_ = new ZVXSpinButton(GetLibrary(), kKeyTotErrors);
    return RegisterRange(block_, range_, DiskRange::kHeadsTracks,
                         {.userLevels = ZVX_UL_ALL, .interactive = DisketteInteractive(GetLibrary()), .remote = true,
                          .media = true, .multiTaskMask = kDiskMultitask},
                         base, [&] {
                             return totalErrors_ &&
                                    totalErrors_->Add(kStrTotalErrorsTitle, 0, 0, 4, 0, 0, 10, kDiskFactoryLevels);
                         });
}

bool SeqDisketteVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.HeadsTracks(range_, *this);
        // The count is stored first and read back for the choice of walk, so the walk matches the
        // limit in force.
        SetAllowedErrors(totalErrors_ ? totalErrors_->GetValue() : 0);
        if (GetAllowedErrors() != 0)
            walk_.sector = new blockiter::SeqIncreasingIterator(1, static_cast<uint32_t>(endSector_), 1, 0);
        VerifyTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}
