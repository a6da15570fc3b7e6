// The USB module's test base: a test of one of the module's devices, with
// the attempt loop its tests share (progress, a prompt after a failed
// attempt, termination), its Retries control and its record.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "usb_device.h"

class USBTest : public DiagnosticTest {
public:
    USBTest(uint32_t nameId, uint32_t keywordId, int32_t testId, USBDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

protected:
    struct Outcome {
        int32_t result = 0;  // 1 passed, 0 failed, -1 terminated
        uint16_t key3 = 0;
    };
    struct Flags {
        uint32_t userLevels = ZVX_UL_ALL;
        bool interactive = false, remote = false, window = false;
    };
    static constexpr uint32_t kNotFactory = ~(ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG);
    static constexpr uint32_t kTechnical = ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
    static constexpr int32_t kYesAnswer = 11;
    // How the tests open the device namespace's nodes.
    static constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
    static constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;

    bool Register(const Flags& flags);
    // Begins the parameter block with a Retries spin button.
    bool BeginParameters(int32_t minimum, int32_t maximum, int32_t value);
    bool EndParameters(const Flags& flags);
    int32_t Retries(int32_t value) const { return retries_ ? retries_->GetValue() : value; }
    // Up to Retries + 1 attempts until one passes; `prompt` (0: none) after a
    // failed attempt from `promptFrom` on.
    Outcome Attempts(int32_t retries, const std::function<Outcome()>& attempt, uint32_t prompt = 0, int promptFrom = 1,
                     int promptUntil = 1000);
    void Finish(const Outcome& o, uint16_t key1, uint16_t key2);
    std::string Text(uint32_t id) const { return device_->State().Text(id); }
    static uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

    USBDevice* device_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
};
