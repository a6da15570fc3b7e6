// The joystick pointer test: the operator steers the cursor with the
// joystick onto two targets and presses the matching button on each.
#pragma once
#include <atomic>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kJoystickPointerKey2 = 4;
inline constexpr uint16_t kErrButton1Failure = 15, kErrButton2Failure = 16;

class JoystickPointerTest : public InputTest {
public:
    using InputTest::InputTest;
    ~JoystickPointerTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 1 when both targets were hit, else 0.
    int32_t RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    // Moves the cursor by the stick's position word (x low, y high).
    void MoveCursorByJoystick(uint32_t position);
    const ZVXItemText* GetPort1() const { return port1_.get(); }
    const ZVXItemText* GetPort2() const { return port2_.get(); }
    bool ButtonOneHit() const { return hit1_; }
    bool ButtonTwoHit() const { return hit2_; }

private:
    void Paint(plat::Window window);
    void MakeBitmaps();
    void DestroyBitmaps();

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> portBox_;
    std::unique_ptr<ZVXItemText> port1_, port2_;
    std::atomic<bool> hit1_ = false, hit2_ = false;  // an operator watches them
    bool justHit1_ = false, justHit2_ = false;
    int32_t target1X_ = 0, target1Y_ = 0, target2X_ = 0, target2Y_ = 0;
    uint32_t joystickId_ = 0;
    uint32_t ticks_ = 0, timer_ = 0;
    int32_t bitmapWidth_ = 0, bitmapHeight_ = 0;
    plat::Hgdi target_ = 0, firstHit_ = 0, secondHit_ = 0;
    bool closing_ = false;
};
