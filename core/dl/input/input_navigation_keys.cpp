#include "input_navigation_keys.h"

namespace {

enum : uint32_t {
    IDS_NAVIGATION_PROMPT = 2947,
};

}  // namespace

NavigationKeysTest::NavigationKeysTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device)
    : ScrollDialogTest(nameId, keywordId, testId, device, {kNavigationKey2, kErrNavigation, IDS_NAVIGATION_PROMPT, 2951, 2952}) {}

bool NavigationKeysTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return RegisterDialog(parameters_.get()) && result;
}

void NavigationKeysTest::InitDialog() {
    for (uint32_t& e : ends_) e = 0;
    done_ = 0;
    for (Bar& bar : bars_) bar.visible = true;
}

void NavigationKeysTest::MoveBar(bool vertical) {
    // Each handled message flips the bar between its ends.
    Bar& bar = bars_[vertical];
    bar.position = bar.position == bar.maximum ? bar.minimum : bar.maximum;
    done_ |= bar.position == bar.maximum ? (vertical ? kVMax : kHMax) : (vertical ? kVMin : kHMin);
}
