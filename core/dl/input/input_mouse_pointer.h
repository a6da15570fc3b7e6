// The mouse pointer test: two, three or four targets, each clicked twice
// with its own button.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kMousePointerKey2 = 3, kErrLeftButtonFailure = 1, kErrRightButtonFailure = 2,
                          kErrMiddleButtonFailure = 3, kErrUsbMouseExists = 31;

class MousePointerTest : public InputTest {
public:
    using InputTest::InputTest;
    ~MousePointerTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 1 when every target is done, 31 when a USB mouse is attached then
    // (with "MouseCk"), else 0.
    int32_t RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    // A USB mouse on any controller (Windows 2000 and XP only).
    bool UsbMouseAttached() const;
    // The targets' areas for a client of cw x ch on a screen that wide.
    static void LayTargets(int32_t count, int32_t cw, int32_t ch, int32_t screenWidth, plat::Rect out[4]);
    const ZVXSpinButton* GetButtons() const { return buttons_.get(); }
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }
    const ZVXCheckBox* GetMouseCheck() const { return mouseCheck_.get(); }
    // The first target's area, while a window runs (an operator aims at them).
    plat::Rect TargetRect(int32_t i) const { return targets_[i]; }
    bool WindowReady() const { return ready_; }

private:
    enum Picture { kIdle, kLeft, kRight, kMiddle };
    void PaintTarget(plat::Window window, int32_t i);
    void Click(plat::Window window, int32_t target, int button);
    void MakePictures();
    void DestroyPictures();

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> buttons_, retries_;
    std::unique_ptr<ZVXCheckBox> mouseCheck_;
    uint32_t left1_ = 0, left2_ = 0, right1_ = 0, right2_ = 0, middle_ = 0;
    bool leftDone_ = false, rightDone_ = false, middleDone_ = false;
    int32_t count_ = 2;
    uint32_t ticks_ = 0;
    Picture picture_ = kIdle;
    plat::Rect targets_[4] = {};
    plat::Hgdi pictures_[4] = {};
    int32_t pictureWidth_ = 0, pictureHeight_ = 0;
    bool closing_ = false;
    std::atomic<bool> ready_ = false;
};
