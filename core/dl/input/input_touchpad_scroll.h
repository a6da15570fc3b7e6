// The touchpad scroll test: the scroll dialog driven with the touchpad's
// scroll zones, on the bars the parameters name.
#pragma once
#include <memory>

#include "input_scroll_dialog.h"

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
