// The hard disk's own tests: spin down and up, the extended self-test in
// the background, and the grown defect list against a limit.
#pragma once
#include "scsi_test_base.h"

namespace scsimod {
enum : uint16_t { kSpindownTestNumber = 20, kGrownDefectsTestNumber = 21, kEostTestNumber = 33 };
enum : uint16_t {
    kCodeSpinDownFailed = 18,
    kCodeSpinUpFailed = 19,
    kCodeDefectListFailed = 20,
    kCodeDefectsExceeded = 21,
    kCodeSpinUpTooSlow = 29,
    kCodeSelfTestError = 42,
    kCodeSelfTestUnreadable = 43,
    kCodeSelfTestNotStarted = 55,
    kCodeSelfTestTooLong = 56,
};
}  // namespace scsimod

class HardDiskDevice;

class SpindownTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~SpindownTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* SpinupTimeControl() const { return spinup_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* spinup_ = nullptr;
};

class EOSTTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~EOSTTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
};

class GrownDefectsTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~GrownDefectsTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* MaxDefectsControl() const { return allowed_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* allowed_ = nullptr;
};
