// The check that no medium is present: the drive must report that none is
// loaded (an optical drive after its tray has had time to settle).
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kCheckForMediaTestNumber = 34 };
enum : uint16_t { kCodeMediaPresent = 46 };
}  // namespace scsimod

class CheckForMediaTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~CheckForMediaTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    static bool IsNoMediumSense(uint16_t value);

private:
    // The optical drive's run: the tray closed, time to spin up; 1 no medium.
    int CheckOptical(SENSE_AREA* sense);
    // Sleeps of 2 s with progress from `first` by `step`; a terminate
    // request ends them early.
    void Sleeps(int count, uint32_t first, uint32_t step);

    ZVXTestParametersRecord* parameters_ = nullptr;
};
