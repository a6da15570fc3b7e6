// String ids, keys and error keys of the USB module (resources/mod_usb).
#pragma once
#include <cstdint>

#include "zvx_util.h"

inline constexpr const char* kUsbModuleName = "MOD_USB.DLL";

// The numbers are not strictly ascending (2017 follows 2025, and 2098 follows 2099), so search the
// whole list before taking a new one.
enum : uint32_t {
    IDS_USB_DEVICES = 2000,
    IDS_USB_CONTROLLER = 2001,
    IDS_USB_DEVICE_CONNECTED = 2025,
    IDS_USB_NOT_CONNECTED = 2017,
    IDS_USB_MINIMUM = 2041,
    IDS_USB_EXIT = 2042,
    IDS_USB_NODE_INSTRUCTIONS = 2043,
    IDS_USB_MAXIMUM = 2045,
    IDS_USB_FLOPPY = 2064,
    // RegisterController and AddFloppies append the number straight to their titles; AddRadios
    // puts a space before it.
    IDS_USB_BLUETOOTH = 2065,
    IDS_USB_INSERT_DISKETTE = 2066,
    IDS_USB_VERIFY_DISKETTE = 2067,
    IDS_USB_KEYBOARD = 2068,
    IDS_USB_MOUSE = 2069,
    IDS_USB_HUB_CLASS = 2080,
    IDS_USB_CONTROLLER_20 = 2099,
    IDS_USB_MULTIPORT_QUESTION = 2098,
    IDS_USB_DESCRIPTOR_TEST = 2100,
    IDS_USB_ROOT_HUB_TEST = 2101,
    IDS_USB_NODE_ENUMERATION = 2102,
    IDS_USB_CONNECT_TEST = 2105,
    IDS_USB_BT_DETECT = 2106,
    IDS_USB_BT_LOCAL = 2107,
    IDS_USB_MULTIPORT_TEST = 2108,
    IDS_USB_PLUG_MOUSE = 2109,
    IDS_USB_MOUSE_DESC_TEST = 2110,
    IDS_USB_TEXT_PROMPT_TITLE = 2111,
    IDS_USB_MOUSE_COUNT_TITLE = 2113,
    IDS_USB_USER_PROMPT_TITLE = 2114,
    IDS_USB_PLUG_PEN_DRIVE = 2116,
    IDS_USB_PEN_COUNT_TITLE = 2117,
    IDS_USB_PEN_DRIVE_TEST = 2118,
    IDS_USB_SPEED_TEST = 2119,
    IDS_USB_RETRIES_TITLE = 2500,
    IDS_USB_PORTS_TITLE = 2501,
    IDS_USB_VERIFY_BOARD = 2602,
    IDS_USB_QUERYING_DEVICE = 2603,
    IDS_USB_QUERYING_ROOT_HUB = 2604,
    IDS_USB_CONNECTING_BT = 2605,
    IDS_USB_MULTIPORT_MOUSE = 2606,
    IDS_USB_TEST_BOARD = 2611,
    // Stands in as the description of a controller that yields none.
    IDS_USB_STANDARD_CONTROLLER = 2743,
    IDS_USB_SPEED_FILE_MISSING = 2752,
    IDS_USB_PORT_TITLE = 2904,
    IDS_USB_PORT_CHECK_TITLE = 2905,
    IDS_USB_CONTROLLER_TITLE = 2906,
    // Has two uses: the stem of a controller's numbered keyword, and the verification section of a
    // controller whose name does not mark it as high speed.
    IDS_USB_KEYWORD = 7000,
    // NextKeyword drops trailing digits from this text and from the Bluetooth keyword before
    // numbering them.
    IDS_USB_FLOPPY_KEYWORD = 7001,
    IDS_USB_FLOPPY_DESCRIPTION = 7002,
    IDS_USB_BT_KEYWORD = 7003,
    IDS_USB_BT_DEVICE = 7004,
    IDS_USB_SECTION_20 = 7005,
    IDS_USB_MOUSE_KEY = 7007,
    IDS_USB_BT_SECTION = 7008,
    IDS_USB_PEN_KEY = 7009,
    IDS_USB_DESCRIPTOR_KEY = 7050,
    IDS_USB_ROOT_HUB_KEY = 7051,
    IDS_USB_NODE_ENUMERATION_KEY = 7052,
    IDS_USB_CONNECT_KEY = 7053,
    IDS_USB_BT_DETECT_KEY = 7054,
    IDS_USB_BT_LOCAL_KEY = 7055,
    IDS_USB_MULTIPORT_KEY = 7056,
    IDS_USB_PEN_DRIVE_KEY = 7057,
    IDS_USB_SPEED_KEY = 7058,
    IDS_USB_TEXT_PROMPT_KEY = 7103,
    IDS_USB_USER_PROMPT_KEY = 7104,
    IDS_USB_NUMBER_OF_PORTS = 7200,
    IDS_USB_RETRIES_KEY = 7201,
    IDS_USB_ROOT_HUB_DESCRIPTION = 7202,
    IDS_USB_HUB_KEY = 7203,
    IDS_USB_CONTROLLER_NUMBER = 7204,
    // Shared by the Ports controls of the descriptor and Bluetooth detect tests.
    IDS_USB_PORTS_KEY = 7205,
    IDS_USB_ROOT_HUB_20_DESCRIPTION = 7206,
    IDS_USB_SPEED_ITEM = 7207,
    IDS_USB_MOUSE_DESC_KEY = 7208,
    // This key and the two after it are shared by the mouse and pen drive tests.
    IDS_USB_PORT_KEY = 7209,
    IDS_USB_PORT_CHECK_KEY = 7210,
    IDS_USB_CONTROLLER_KEY = 7211,
};

inline constexpr uint16_t kUsbErrorFamily = 12, kUsbSpeedFamily = 13;
// The second error key tells which test reports; the family comes before it and the cause after
// it.
enum : uint16_t {
    kUsbDescriptorKey = 1, kUsbRootHubKey = 2, kUsbNodeKey = 3, kUsbConnectKey = 4, kUsbBtDetectKey = 5,
    kUsbBtLocalKey = 6, kUsbMultiPortKey = 7, kUsbMouseKey = 8, kUsbPenDriveKey = 9, kUsbSpeedKey = 10,
};
// The third error key gives the cause and may serve several tests: kErrTooFewDevices is used for
// boards and for Bluetooth devices. Keep 0 free, since ConnectTest::FileCheck returns it for
// success.
enum : uint16_t {
    kErrGetDeviceDescriptor = 1, kErrGetConfiguration = 2, kErrDescriptorType = 3, kErrDriverInit = 4,
    kErrVendorId = 5, kErrDeviceId = 6, kErrAttributes = 7, kErrTooFewDevices = 8, kErrRootHub = 9,
    kErrControllerOpen = 10, kErrNodeEnumeration = 11, kErrFloppyNotFound = 12, kErrCreateFile = 13,
    kErrCompare = 14, kErrDllLoad = 15, kErrBluetooth = 16, kErrMultiPort = 17, kErrMouse = 18, kErrPenDrive = 19,
    kErrSpeed = 20, kErrDescriptor = 21, kErrSpeedFileMissing = 22,
};

// A mask and not an index: 8 is bit 3, and it goes into a record's CategoryMask.
inline constexpr uint32_t kUsbCategory = 8;  // Communication
// Both ids come from macros. The descriptor test accepts the board's id and names it as the
// expected one on a mismatch.
inline constexpr uint16_t kMakerUsbVendorId = ZVX_MAKER_VENDOR_ID, kTestBoardVendorId = ZVX_TEST_BOARD_VENDOR_ID;
inline constexpr uint16_t kFloppyVendorId = 0x0409, kFloppyProductId = 0x0040;
inline constexpr int kUsbWalkNodes = 50;
// Bounds two numberings: radio records 0 to 15 and the settings keys Description1 to
// Description16.
inline constexpr int kUsbPortRecords = 16;
