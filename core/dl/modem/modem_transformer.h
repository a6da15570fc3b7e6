// The Transformer Test: a tone the modem generates must reach its detector
// through the transformer plug, a prompt to attach it after the first miss.
#pragma once
#include <cstdint>
#include <memory>

#include "modem_test_base.h"

// The modem's stored profile is left alone: "&W" would overwrite it.
inline constexpr const char* kFactoryProfile = "AT&F\r\n";

class ModemTransformerTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    virtual bool RunAttempt(uint16_t* code);
    std::unique_ptr<ZVXSpinButton> retries;
    int32_t prompts = 0;
};
