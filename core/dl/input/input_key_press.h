// The key press test: the operator judges each key shown in a small
// dialog; a stuck key fails.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "input_ids.h"
#include "input_test_base.h"

inline constexpr uint16_t kKeyPressKey2 = 11, kErrTypematicRate = 23;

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
