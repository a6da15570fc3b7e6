// The backplane's LED test: the drive LEDs set solid or blinking at
// random, then to green, green, amber, and each time the operator keys
// what they show in the key-entry window.
#pragma once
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
