// The touchpad scroll and navigation keys tests: a small dialog with a
// horizontal and a vertical scroll bar, which the operator drives to both
// ends of each bar three times (with the touchpad's scroll zones or the
// navigation keys) before pressing Pass.
#pragma once
#include <atomic>
#include <memory>

#include "input_test.h"

inline constexpr uint16_t kTouchpadKey2 = 17, kErrTouchpad = 30, kNavigationKey2 = 13, kErrNavigation = 5;

class ScrollDialogTest : public InputTest {
public:
    // Scroll messages and their requests (the low word of wParam; the high
    // word carries the thumb's position for the last two).
    enum : uint32_t { kWmHScroll = 0x114, kWmVScroll = 0x115 };
    enum : uint32_t { kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4, kSbThumbTrack = 5 };
    // Done bits: horizontal bar at its maximum and minimum, vertical bar at
    // its maximum and minimum.
    enum : uint8_t { kHMax = 1, kHMin = 2, kVMax = 4, kVMin = 8, kAllDone = 0x0F };
    struct Bar {
        int32_t minimum = 0, maximum = 100, page = 0, position = 0, track = 0;
        bool visible = true;
    };

    using InputTest::InputTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The dialog's procedure; its state is the test's for the module's life.
    int32_t DialogProc(plat::Window dialog, uint32_t message, uint32_t wparam, int32_t lparam);
    uint8_t GetDoneFlags() const { return done_; }
    Bar GetBar(bool vertical) const { return bars_[vertical]; }
    // The dialog's Pass and Fail buttons.
    uint32_t PassId() const { return ids_.pass; }
    uint32_t FailId() const { return ids_.fail; }

protected:
    struct Ids {
        uint16_t key2, error;
        uint32_t prompt, pass, fail;
    };
    ScrollDialogTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device, Ids ids)
        : InputTest(nameId, keywordId, testId, device), ids_(ids) {}
    bool Register(ZVXTestParametersRecord* parameters);
    // The bars and flags as the dialog opens.
    virtual void InitDialog() = 0;
    // Moves a bar for one handled scroll message and sets its done bits.
    virtual void MoveBar(bool vertical) = 0;

    Bar bars_[2];
    uint8_t done_ = 0;
    uint32_t ends_[4] = {};  // end counters: horizontal max, horizontal min, vertical min, vertical max

private:
    void RunWindow(plat::Window frontEnd);
    void PaintDialog(plat::Window dialog);

    Ids ids_;
    uint32_t messages_[2] = {};  // scroll messages per bar since the last handled one
    int32_t result_ = 1;
    bool dialogDone_ = false;
};

class TouchpadScrollTest : public ScrollDialogTest {
public:
    TouchpadScrollTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
    bool CreateTestRecord() override;
    const ZVXItemText* GetVertical() const { return vertical_.get(); }
    const ZVXItemText* GetHorizontal() const { return horizontal_.get(); }
    const ZVXItemText* GetBoth() const { return both_.get(); }

protected:
    void InitDialog() override;
    void MoveBar(bool vertical) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> dimensions_;
    std::unique_ptr<ZVXItemText> vertical_, horizontal_, both_;
};

class NavigationKeysTest : public ScrollDialogTest {
public:
    NavigationKeysTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
    bool CreateTestRecord() override;

protected:
    void InitDialog() override;
    void MoveBar(bool vertical) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};

DiagnosticTest* MakeTouchpadScrollTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
DiagnosticTest* MakeNavigationKeysTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
