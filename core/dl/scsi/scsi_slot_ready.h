// The tests of the storage behind an array controller: the backplane's
// drive LEDs named by the operator, the hot-plug slot check and an array
// drive's extended self-test.
#pragma once
#include "scsi_spindown.h"
#include "scsi_test_base.h"

namespace scsimod {
enum : uint16_t { kBackplaneLedTestNumber = 39 };
enum : uint16_t {
    kCodeLedsNotSolid = 3,
    kCodeLedsNotBlinking = 4,
    kCodeNoHotPlugDrive = 5,
    kCodeLedsNotGreenGreenAmber = 6,
};
}  // namespace scsimod

class BackplaneDevice;

class ScsiBackPlaneLEDTest : public StorageTest {
public:
    using StorageTest::StorageTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    // The key-entry window with the prompt: the key accepted, or -1.
    int32_t AskKey(plat::Window window, uint32_t last_key);

public:
    // The prompt the key-entry window shows.
    const char* Prompt() const { return prompt_; }

private:
    char prompt_[256] = {};
};

class TestSlotRdy : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TestSlotRdy() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* SecondsControl() const { return seconds_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* seconds_ = nullptr;
};

// The hard disk's extended self-test, on an array drive.
class EOSTRAIDTest : public EOSTTest {
public:
    using EOSTTest::EOSTTest;
    ~EOSTRAIDTest() override;
    bool CreateTestRecord() override;

private:
    ZVXTestParametersRecord* own_parameters_ = nullptr;
};
