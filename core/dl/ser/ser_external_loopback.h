// The external loop-back test: the bytes come back through a plug on the
// port, with or without its carrier, over a number of attempts.
#pragma once
#include <cstdint>
#include <memory>

#include "ser_loopback.h"

class ExternalLoopbackTest : public SerialLoopbackTest {
public:
    using SerialLoopbackTest::SerialLoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<ZVXSpinButton> retries;
    std::unique_ptr<ZVXCheckBox> removalPrompt, noCarrier;
};
