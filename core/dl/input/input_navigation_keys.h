// The navigation keys test: the scroll dialog driven with the keyboard's
// navigation keys.
#pragma once
#include <memory>

#include "input_scroll_dialog.h"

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
