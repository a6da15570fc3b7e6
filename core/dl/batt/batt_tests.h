// The four battery tests. Where the BIOS reaches the battery they command
// charging through its charge control and leave it with sub-functions 3
// and 4 on every way out; elsewhere they follow the power status and ask
// the operator to plug or unplug the adapter.
#pragma once
#include <cstdint>
#include <memory>

#include "batt_device.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

class CBiosAccess;

class BatteryBaseTest : public DiagnosticTest {
public:
    BatteryBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    BatteryDevice* GetBatteryDevice() const { return static_cast<BatteryDevice*>(GetDevice()); }

protected:
    // Registers the record with the test's parameter block.
    bool RegisterRecord(uint32_t userLevels, int32_t parameterOffset);
    // The charge in percent: the BIOS status call where there is one, else
    // the power status. False when the source failed.
    bool ReadCharge(CBiosAccess* bios, int* charge);
    bool Control(CBiosAccess& bios, uint8_t subFunction);
    bool OnAc(bool* failed);
    void ShowBox(uint32_t textId, uint32_t captionId);
    // Ends every test: 100 %, the result, the message area given back.
    bool Finish(int32_t result, uint16_t key2, uint16_t code);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};

class BatteryDischargeTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RuntimeControl() const { return runtime_.get(); }

private:
    int32_t TimedCheck(uint32_t runTime, bool prompt);
    int32_t Cycle(CBiosAccess* bios, bool prompt);

    std::unique_ptr<ZVXCheckBox> userPrompt_;
    std::unique_ptr<ZVXSpinButton> runtime_;
};

class ChargeLevelTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    const ZVXSpinButton* MaxControl() const { return max_.get(); }
    const ZVXSpinButton* MinControl() const { return min_.get(); }
    const ZVXSpinButton* RuntimeControl() const { return runtime_.get(); }
    int32_t UpperLimit() const { return upper_; }
    int32_t LowerLimit() const { return lower_; }

private:
    int32_t upper_ = 80, lower_ = 40;
    std::unique_ptr<ZVXCheckBox> userPrompt_;
    std::unique_ptr<ZVXSpinButton> max_, min_, runtime_;
};

class BatteryFailureCheckTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class ShippingModeTest : public BatteryBaseTest {
public:
    using BatteryBaseTest::BatteryBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXCheckBox> warningBox_;
};

// The charge level's goal: where a charge outside [lower, upper] is driven
// to and for how long (seconds) at most.
struct ChargeGoal {
    bool charging = false;
    int32_t target = 0;
    uint32_t duration = 0;
};
ChargeGoal ChargeGoalFor(int32_t charge, int32_t lower, int32_t upper, uint32_t runTime);
