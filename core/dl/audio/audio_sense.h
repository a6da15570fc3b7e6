// The jack sense tests' frame: the plug's bit of the firmware's jack-sense
// byte must be set while the plug is in and clear after the operator has
// pulled it out.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

// What tells the two tests apart.
struct SenseSpec {
    uint8_t bit;
    uint16_t testKey;
    uint32_t connect, disconnect;
    uint16_t unsupported, presence, absence;
    const char* presenceFormat;
    const char* absenceFormat;
};

class SenseTestBase : public AudioTest {
public:
    // presenceFailed: the module state's flag of the test's plug, kept
    // between runs: after a presence that failed the operator is asked to
    // connect the plug first.
    SenseTestBase(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device, const SenseSpec& spec,
                  bool* presenceFailed)
        : AudioTest(nameId, keywordId, testId, device), spec_(spec), presenceFailed_(presenceFailed) {}
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One presence-and-absence check: 1 passed, 0 failed.
    int32_t CheckSense(uint16_t* key);

private:
    const SenseSpec& spec_;
    bool* presenceFailed_;
    std::unique_ptr<ZVXSpinButton> retries_;
};
