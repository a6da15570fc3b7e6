// The scroll dialog the touchpad scroll and navigation keys tests share: a
// small dialog with a horizontal and a vertical scroll bar, which the
// operator drives to both ends of each bar three times before pressing Pass.
#pragma once
#include <cstdint>

#include "input_test_base.h"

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
    bool RegisterDialog(ZVXTestParametersRecord* parameters);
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
