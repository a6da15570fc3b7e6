// The blanking test of the rewritable recorders: the disc in the drive
// blanked, and the drive ready again within the seconds asked for.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_recording.h"

// Blanks the disc in the drive.
class BlankMedia : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~BlankMedia() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> seconds_;
};
