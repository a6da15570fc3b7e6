// The screen rotation test: three random digits on a full-screen window;
// after the display has turned, the operator types the one then at the
// origin.
#pragma once
#include <atomic>
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kRotationKey2 = 16, kErrRotationNotDetected = 29;

// Where the three digits go on a display of w x h: A, B (the one to type)
// and C.
struct RotationLayout {
    plat::Point a, b, c;
};
RotationLayout RotationDigitLayout(int32_t width, int32_t height);

class RotationTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    // The digit to type, while a window is up.
    uint32_t DigitB() const { return b_; }

private:
    void Paint(plat::Window window);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    bool passed_ = false, closing_ = false;
    uint32_t a_ = 0, c_ = 0;
    std::atomic<uint32_t> b_ = 0;
};

