// The programmable keys test: the four keys' presses, which a key utility
// records in the Windows profile.
#pragma once
#include <cstdint>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kProgrammableKeysKey2 = 8, kErrProgrammableKey1 = 11;

class ProgrammableKeysTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One attempt: 1 all four pressed, 0 one missing (its code), -1 stopped.
    int32_t RunAttempt(uint16_t* key3);
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
};
