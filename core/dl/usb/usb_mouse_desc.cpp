/*
 * Configures the shared DeviceDescTest for mice by handing it the mouse key, error code, text ids
 * and plug-in prompt.
 */
#include "usb_mouse_desc.h"

#include "usb_ids.h"

MouseDescTest::MouseDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, USBDevice* device)
    : DeviceDescTest(nameId, keywordId, testId, device,
                     {kUsbMouseKey, kErrMouse, IDS_USB_PLUG_MOUSE, IDS_USB_MOUSE_KEY, IDS_USB_MOUSE_COUNT_TITLE,
                      "Please plug USB Mouse into the USB ports", false}) {}
