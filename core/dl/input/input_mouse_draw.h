// The mouse digitizer test: the operator traces three rectangles (or two
// diagonals) on a full-screen window; pointer positions on the figures and
// at its corners are counted until each count passes its threshold.
#pragma once
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kMouseDrawKey2 = 14, kErrFigureIncomplete = 27, kErrNoButtonReleased = 28;

class MouseDrawTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);

    bool FigureComplete() const { return complete_; }
    const ZVXCheckBox* GetRectangle() const { return rectangle_.get(); }

private:
    void Paint(plat::Window window);
    void Move(int32_t x, int32_t y);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> red_, blue_, green_;
    std::unique_ptr<ZVXCheckBox> rectangle_, diagonal_;
    uint32_t redThreshold_ = 0, blueThreshold_ = 0, greenThreshold_ = 0;
    bool rectangleMode_ = false;
    uint32_t redCount_ = 0, blueCount_ = 0, greenCount_ = 0;
    uint8_t corners_[4] = {};
    bool complete_ = false, buttonReleased_ = false, endedByKey_ = false;
    int32_t width_ = 0, height_ = 0;
    bool closing_ = false;
};

// Where the "Y" stands for a screen of that size.
plat::Point DigitizerLetterPosition(int32_t width, int32_t height);

