/*
 * Enters each USB device in the outline as it is constructed and chooses the tests it carries.
 * Each Identify runs the base class's step first and then calls AddTest, which creates a test,
 * stores it and makes its record. A host controller's list depends on the Windows version, while
 * the floppy and radio lists are fixed.
 */
#include "usb_devices.h"

#include <cstdio>

#include "usb_ids.h"
#include "usb_tests.h"
#include "zvx_eng.h"
#include "zvx_util.h"

USBDevice::USBDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                     DiagnosticLibrary* library, int32_t parent)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parent) {
    TestItemRecord record;
    FillDeviceRecord(&record);
    record.CategoryMask = kUsbCategory;
    // The record's index is kept on the device so that later entries can be placed relative to it.
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

void USBDevice::SetController(const char* description, uint8_t index) {
    std::snprintf(controllerDescription_, sizeof controllerDescription_, "%s", description);
    controllerIndex_ = index;
}

// The definition is in this source file, so a use with a new test type elsewhere would not link.
template <class T>
bool USBDevice::AddTest(uint32_t nameId, uint32_t keywordId) {
    const int32_t id = GetNextTestId();
    // No free slot is not an error: the test is left out and Identify can still succeed.
    if (id < 0) return true;
    // CreateTestRecord is given just the id, so the test has to be in its slot beforehand.
    SetTest(new T(nameId, keywordId, id, this), id);
    return CreateTestRecord(id);
}

bool HostControllerDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    // The call stands left of "&& result" here and below, so one failed test does not keep the
    // next from being added.
    result = AddTest<USBDescriptorTest>(IDS_USB_DESCRIPTOR_TEST, IDS_USB_DESCRIPTOR_KEY) && result;
    result = AddTest<RootHubDetectTest>(IDS_USB_ROOT_HUB_TEST, IDS_USB_ROOT_HUB_KEY) && result;
    result = AddTest<MultiPortTest>(IDS_USB_MULTIPORT_TEST, IDS_USB_MULTIPORT_KEY) && result;
    if (IsWindowsVersion(ZVX_WIN_NT5)) {
        result = AddTest<MouseDescTest>(IDS_USB_MOUSE_DESC_TEST, IDS_USB_MOUSE_DESC_KEY) && result;
        result = AddTest<PenDriveDescTest>(IDS_USB_PEN_DRIVE_TEST, IDS_USB_PEN_DRIVE_KEY) && result;
        result = AddTest<SpeedTest>(IDS_USB_SPEED_TEST, IDS_USB_SPEED_KEY) && result;
    }
    if (IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_98_ME))
        result = AddTest<NodeEnumeration>(IDS_USB_NODE_ENUMERATION, IDS_USB_NODE_ENUMERATION_KEY) && result;
    return result;
}

bool USBFloppy::Identify() {
    const bool result = DiagnosticDevice::Identify();
    return AddTest<ConnectTest>(IDS_USB_CONNECT_TEST, IDS_USB_CONNECT_KEY) && result;
}

bool BluetoothDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    result = AddTest<BTDetectTest>(IDS_USB_BT_DETECT, IDS_USB_BT_DETECT_KEY) && result;
    return AddTest<BTLocal>(IDS_USB_BT_LOCAL, IDS_USB_BT_LOCAL_KEY) && result;
}
