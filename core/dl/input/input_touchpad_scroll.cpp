/*
 * Lets the user choose which scroll directions of a touchpad are tested, and keeps track of the
 * bar ends reached. CreateTestRecord builds the choice, InitDialog reads it and marks the ends of
 * a bar left out as already reached, and MoveBar adds the others as the bars move. bars_[0] is the
 * horizontal bar and bars_[1] the vertical one.
 */
#include "input_touchpad_scroll.h"

namespace {

enum : uint32_t {
    IDS_TITLE_DIMENSIONS = 2183, IDS_TITLE_VERTICAL = 2184, IDS_TITLE_HORIZONTAL = 2185, IDS_TITLE_BOTH = 2186,
    IDS_TOUCHPAD_PROMPT = 2953, IDS_NAME_DIMENSIONS = 7086, IDS_NAME_VERTICAL = 7087, IDS_NAME_HORIZONTAL = 7088,
    IDS_NAME_BOTH = 7089,
};

}  // namespace

TouchpadScrollTest::TouchpadScrollTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device)
    : ScrollDialogTest(nameId, keywordId, testId, device, {kTouchpadKey2, kErrTouchpad, IDS_TOUCHPAD_PROMPT, 2957, 2958}) {}

bool TouchpadScrollTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    constexpr int32_t kMask = int32_t(0xFFFFFFFCu);
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    dimensions_ = std::make_unique<ZVXComboBox>(GetLibrary(), IDS_NAME_DIMENSIONS);
    // The call stands before "&& result" so that this step and the ones after it run even when an
    // earlier one failed; the failure still reaches the return value.
    result = dimensions_->Begin(TitleHandle(IDS_TITLE_DIMENSIONS), kMask) && result;
    result = AddItem(vertical_, IDS_NAME_VERTICAL, IDS_TITLE_VERTICAL, false, kMask) && result;
    result = AddItem(horizontal_, IDS_NAME_HORIZONTAL, IDS_TITLE_HORIZONTAL, false, kMask) && result;
    result = AddItem(both_, IDS_NAME_BOTH, IDS_TITLE_BOTH, true, kMask) && result;
    result = dimensions_->End() && result;
    result = parameters_->End() && result;
    return RegisterDialog(parameters_.get()) && result;
}

void TouchpadScrollTest::InitDialog() {
    // A bar not tested counts as done at both ends, and is hidden.
    done_ = vertical_ && vertical_->IsSelected() == 1 ? uint8_t(kHMax | kHMin)
            : horizontal_ && horizontal_->IsSelected() == 1 ? uint8_t(kVMax | kVMin)
                                                               : uint8_t(0);
    // Each bar starts in the middle, so neither end counts as reached before the user scrolls.
    for (Bar& bar : bars_) {
        bar.position = (bar.minimum + bar.maximum) / 2;
        bar.visible = true;
    }
    for (uint32_t& e : ends_) e = 0;
    if ((done_ & (kHMax | kHMin)) == (kHMax | kHMin)) bars_[0].visible = false;
    if ((done_ & (kVMax | kVMin)) == (kVMax | kVMin)) bars_[1].visible = false;
}

void TouchpadScrollTest::MoveBar(bool vertical) {
    Bar& bar = bars_[vertical];
    // The step equals the starting position: with a range of 0 to 100 a bar starts at 50, and one
    // move takes it to 0 or 100. The end tests below need an exact hit, which a minimum of 0 and
    // an even maximum give.
    const int32_t step = (bar.minimum + bar.maximum) / 2;
    if (bar.track > bar.position && bar.position < bar.maximum) bar.position += step;
    else if (bar.track < bar.position && bar.position > bar.minimum) bar.position -= step;
    // Bits are only added here, so a bar may leave an end again without losing it.
    const uint8_t atMax = vertical ? kVMax : kHMax, atMin = vertical ? kVMin : kHMin;
    if (bar.position == bar.maximum) done_ |= atMax;
    if (bar.position == bar.minimum) done_ |= atMin;
}

// --- the navigation keys test -----------------------------------------------
