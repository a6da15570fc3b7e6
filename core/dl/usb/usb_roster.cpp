/*
 * Lists which tests belong to a host controller, a USB floppy drive and a Bluetooth radio. Each
 * row pairs text ids with a MakeTest instance that builds the test for a USBDevice, and some rows
 * add a condition on the Windows family. The rows stay private to this file; other code reaches
 * them through the three tables at the end.
 */
#include "usb_roster.h"

#include "usb_bt_detect.h"
#include "usb_bt_local.h"
#include "usb_connect.h"
#include "usb_descriptor.h"
#include "usb_ids.h"
#include "usb_mouse_desc.h"
#include "usb_multiport.h"
#include "usb_node_enumeration.h"
#include "usb_pen_drive_desc.h"
#include "usb_root_hub.h"
#include "usb_speed.h"
#include "zvx_util.h"

namespace {

// Only the NT 5 family reaches the controllers by their interface, as the
// walks of these tests do.
bool OnNt5(const DiagnosticDevice&) { return IsWindowsVersion(ZVX_WIN_NT5); }
// The families whose controllers identification walks for the inventory
// and the outline.
bool OnNt5Or98Me(const DiagnosticDevice&) { return IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_98_ME); }

// The first three rows carry no condition. The mouse, pen drive and speed rows name OnNt5, while
// node enumeration also admits Windows 98 and Me.
const DLTestRow kController[] = {
    {IDS_USB_DESCRIPTOR_KEY, IDS_USB_DESCRIPTOR_TEST, false, true, MakeTest<USBDescriptorTest, USBDevice>},
    {IDS_USB_ROOT_HUB_KEY, IDS_USB_ROOT_HUB_TEST, true, true, MakeTest<RootHubDetectTest, USBDevice>},
    {IDS_USB_MULTIPORT_KEY, IDS_USB_MULTIPORT_TEST, false, false, MakeTest<MultiPortTest, USBDevice>},
    {IDS_USB_MOUSE_DESC_KEY, IDS_USB_MOUSE_DESC_TEST, false, false, MakeTest<MouseDescTest, USBDevice>, OnNt5},
    {IDS_USB_PEN_DRIVE_KEY, IDS_USB_PEN_DRIVE_TEST, false, false, MakeTest<PenDriveDescTest, USBDevice>, OnNt5},
    {IDS_USB_SPEED_KEY, IDS_USB_SPEED_TEST, false, false, MakeTest<SpeedTest, USBDevice>, OnNt5},
    {IDS_USB_NODE_ENUMERATION_KEY, IDS_USB_NODE_ENUMERATION, false, false, MakeTest<NodeEnumeration, USBDevice>,
     OnNt5Or98Me},
};
const DLTestRow kFloppy[] = {
    {IDS_USB_CONNECT_KEY, IDS_USB_CONNECT_TEST, false, false, MakeTest<ConnectTest, USBDevice>},
};
const DLTestRow kBluetooth[] = {
    {IDS_USB_BT_DETECT_KEY, IDS_USB_BT_DETECT, false, true, MakeTest<BTDetectTest, USBDevice>},
    {IDS_USB_BT_LOCAL_KEY, IDS_USB_BT_LOCAL, false, true, MakeTest<BTLocal, USBDevice>},
};

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declarations in
// usb_roster.h are what make these three visible to the linker.
const DLTestTable kUsbControllerTests = kController;
const DLTestTable kUsbFloppyTests = kFloppy;
const DLTestTable kUsbBluetoothTests = kBluetooth;
