// The battery module's test base: a test of one battery, with its record,
// the charge read from the BIOS or the power status, the charge control and
// the end every test shares. Where the BIOS reaches the battery the tests
// command charging through its charge control and leave it with
// sub-functions 3 and 4 on every way out; elsewhere they follow the power
// status and ask the operator to plug or unplug the adapter.
#pragma once
#include <cstdint>
#include <memory>

#include "batt_device.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

class CBiosAccess;

class BatteryBaseTest : public DiagnosticTest {
public:
    BatteryBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, BatteryDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}
    BatteryDevice* GetBatteryDevice() const { return device_; }

protected:
    // Registers the record with the test's parameter block.
    bool Register(uint32_t userLevels, int32_t parameterOffset);
    // The charge in percent: the BIOS status call where there is one, else
    // the power status. False when the source failed.
    bool ReadCharge(CBiosAccess* bios, int* charge);
    bool Control(CBiosAccess& bios, uint8_t subFunction);
    bool OnAc(bool* failed);
    void ShowBox(uint32_t textId, uint32_t captionId);
    // Ends every test: 100 %, the result, the message area given back.
    bool Finish(int32_t result, uint16_t key2, uint16_t code);
    static bool Reached(bool charging, int32_t charge, int32_t goal) {
        return charging ? charge >= goal : charge <= goal;
    }

    std::unique_ptr<ZVXTestParametersRecord> parameters_;

private:
    BatteryDevice* device_;
};
