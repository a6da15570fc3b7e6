// Keyboard tests that wait for keys or switches: the key press test (the
// operator judges each key shown in a small dialog; a stuck key fails), the
// single key test (one key by its scan code, optionally with the built-in
// keyboard off), the lid switch test and the programmable keys test (whose
// presses a key utility records in the Windows profile).
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "input_test.h"

class KeyboardDevice;

inline constexpr uint16_t kKeyPressKey2 = 11, kErrKeyNotSeen = 5, kErrTypematicRate = 23;
inline constexpr uint16_t kSingleKeyKey2 = 9, kErrDisableInt = 55, kErrEnableInt = 56;
inline constexpr uint16_t kLidSwitchKey2 = 10, kErrLidSwitch = 57;
inline constexpr uint16_t kProgrammableKeysKey2 = 8, kErrProgrammableKey1 = 11;

class KeyPressTest : public InputTest {
public:
    enum : uint32_t { kPass = 2929, kFail = 2930, kMessageField = 2944, kScanField = 2932, kCodeField = 2933 };
    static constexpr uint32_t kRepeatLimit = 100;
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    // A field of the dialog as shown.
    std::string Field(uint32_t control) const;

private:
    void PaintDialog();

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    uint32_t lastMessage_ = 0, lastScan_ = 0, lastCode_ = 0, repeats_ = 0;
    int32_t result_ = 1;
    uint16_t error_ = kErrKeyNotSeen;
    std::string fields_[3];
    plat::Window window_ = 0, dialog_ = 0;
    bool dialogDone_ = false, closing_ = false;
};

class SingleKeyTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    const ZVXSpinButton* GetScanCode() const { return scanCode_.get(); }
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }
    const ZVXCheckBox* GetDisableInt() const { return disableInt_.get(); }
    const ZVXEditText* GetUserPrompt() const { return userPrompt_.get(); }

private:
    // The input driver's 16-bit status of a control code without data.
    uint16_t DriverStatus(uint32_t code) const;

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    std::unique_ptr<ZVXSpinButton> scanCode_, retries_;
    std::unique_ptr<ZVXCheckBox> disableInt_;
    bool keySeen_ = false, internalDisabled_ = false, closing_ = false;
    uint32_t ticks_ = 0;
};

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

DiagnosticTest* MakeKeyPressTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
DiagnosticTest* MakeSingleKeyTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
DiagnosticTest* MakeLidSwitchTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
DiagnosticTest* MakeProgrammableKeysTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
