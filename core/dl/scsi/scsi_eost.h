// The extended offline self-test: the drive's own test started in the
// background, watched until it ends or runs over its time, and its result
// read from the drive's log.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kEostTestNumber = 33 };
enum : uint16_t {
    kCodeSelfTestError = 42,
    kCodeSelfTestUnreadable = 43,
    kCodeSelfTestNotStarted = 55,
    kCodeSelfTestTooLong = 56,
};
}  // namespace scsimod

class EOSTTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~EOSTTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
};
