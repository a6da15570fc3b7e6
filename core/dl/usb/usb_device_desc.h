// A mouse or a pen drive attached, counted by a walk of every controller:
// the base of the mouse and pen drive tests.
#pragma once
#include <memory>

#include "usb_test_base.h"

class DeviceDescTest : public USBTest {
public:
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* GetCountControl() const { return expected_.get(); }

protected:
    struct Kind {
        uint16_t key2, key3;
        uint32_t prompt, countKey, countTitle;
        const char* userPrompt;
        bool pen;
    };
    DeviceDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, USBDevice* device, const Kind& kind)
        : USBTest(nameId, keywordId, testId, device), kind_(kind) {}

private:
    Kind kind_;
    std::unique_ptr<ZVXSpinButton> expected_, port_, controller_;
    std::unique_ptr<ZVXCheckBox> portCheck_, textPrompt_;
    std::unique_ptr<ZVXEditText> userPrompt_;
};
