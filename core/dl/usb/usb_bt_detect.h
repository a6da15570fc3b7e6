// The Bluetooth detect test: the helper's stack finds as many devices in
// range as its Ports control wants.
#pragma once
#include <memory>

#include "usb_bluetooth.h"
#include "usb_ids.h"

class BTDetectTest : public BluetoothTest {
public:
    using BluetoothTest::BluetoothTest;
    bool CreateTestRecord() override;

private:
    uint16_t Key2() const override { return kUsbBtDetectKey; }
    const char* Export() const override { return "InitializeBTStack"; }
    void Call(int32_t (*call)()) override;
    std::unique_ptr<ZVXSpinButton> ports_;
};
