// The Bluetooth local test: the helper finds the machine's own radio.
#pragma once
#include "usb_bluetooth.h"
#include "usb_ids.h"

class BTLocal : public BluetoothTest {
public:
    using BluetoothTest::BluetoothTest;
    bool CreateTestRecord() override;

private:
    uint16_t Key2() const override { return kUsbBtLocalKey; }
    const char* Export() const override { return "FindDevice"; }
    void Call(int32_t (*call)()) override;
};
