// The pen drive test: the pen drives attached, their count against the
// expected one or one on the given port.
#pragma once
#include "usb_device_desc.h"

class PenDriveDescTest : public DeviceDescTest {
public:
    PenDriveDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, USBDevice* device);
};
