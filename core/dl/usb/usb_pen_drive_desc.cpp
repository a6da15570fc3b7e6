#include "usb_pen_drive_desc.h"

#include "usb_ids.h"

PenDriveDescTest::PenDriveDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, USBDevice* device)
    : DeviceDescTest(nameId, keywordId, testId, device,
                     {kUsbPenDriveKey, kErrPenDrive, IDS_USB_PLUG_PEN_DRIVE, IDS_USB_PEN_KEY, IDS_USB_PEN_COUNT_TITLE,
                      "Please plug USB PenDrive into the USB Port", true}) {}
