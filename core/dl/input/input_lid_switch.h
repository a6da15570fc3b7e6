// The lid switch test: the cover closed and opened again, seen through the
// input driver's switch register on the 9x family, elsewhere by the power
// broadcast its closing causes.
#pragma once
#include <cstdint>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kLidSwitchKey2 = 10, kErrLidSwitch = 57;

class LidSwitchTest : public InputTest {
public:
    static constexpr int32_t kBroadcastQueryDeny = 0x424D5144;
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    const ZVXSpinButton* GetInputRegister() const { return inputRegister_.get(); }
    const ZVXSpinButton* GetSwitchBit() const { return switchBit_.get(); }

private:
    bool SwitchSeen();
    // EnergyCtl's SavePowerPolicy or RestorePowerPolicy, skipped when absent.
    static void CallPowerPolicy(const char* name);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> inputRegister_, switchBit_;
    uint32_t ticks_ = 0;
    uint16_t error_ = kErrLidSwitch;
    bool policySaved_ = false, closing_ = false;
    bool lidWasClosed_ = false, powerEvent_ = false;
};
