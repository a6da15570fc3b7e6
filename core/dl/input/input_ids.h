// String ids, error keys and fixed values of the input module.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr const char* kInputModuleName = "MOD_INPUT.DLL";
inline constexpr size_t kInputTextSize = 81;   // 80 characters and the NUL
inline constexpr uint32_t kInputParameterAreaUnits = 16;
inline constexpr uint16_t kInputErrorFamily = 3;
inline constexpr uint32_t kInputCategory = 4;   // Input Devices
inline constexpr int32_t kInputNoDriver = -1;   // the driver handle while it is not open

// The private input driver.
inline constexpr const char* kVnInputDevice = "\\\\.\\vn_input.VXD";
inline constexpr const char* kVnInputFile = "vn_input.vxd";
inline constexpr uint32_t kVnInputVersionCode = 0x8001;
inline constexpr uint32_t kVnInputDisableKeyboard = 0x8004;
inline constexpr uint32_t kVnInputEnableKeyboard = 0x8005;
inline constexpr uint32_t kVnInputReadBit = 0x8006;
inline constexpr uint32_t kVnInputVersion = 106;

enum : uint32_t {
    IDS_INPUT_DL = 2000,
    IDS_MOUSE = 2001,
    IDS_KEYBOARD = 2002,
    IDS_JOYSTICK = 2003,
    IDS_TYPE = 2032,
    IDS_FUNCTION_KEYS = 2033,
    IDS_SPEED = 2034,
    IDS_DELAY = 2035,
    IDS_DOUBLE_CLICK = 2036,
    IDS_YES = 2037,
    IDS_NO = 2038,
    IDS_BUTTONS = 2039,
    IDS_MIN_X = 2040,
    IDS_MAX_X = 2041,
    IDS_MIN_Y = 2042,
    IDS_MAX_Y = 2043,
    IDS_MIN_POLL = 2044,
    IDS_MAX_POLL = 2045,
    IDS_BUTTONS_SWAPPED = 2046,
    IDS_MODELS_SUPPORTED = 2047,
    IDS_JOYSTICKS = 2048,
    IDS_COMPANY_NAME = 2049,
    IDS_PRODUCT_NAME = 2050,
    IDS_USB_KEYBOARD = 2052,
    IDS_USB_MOUSE = 2053,
    IDS_HID_MOUSE = 2054,
    IDS_MOUSE_WORD = 2055,
    IDS_GAME_PORT = 2056,
    IDS_GAME = 2067,
    IDS_JOY = 2068,

    IDS_MOUSE_POINTER_TEST = 2100,
    IDS_FULL_KEYBOARD_TEST = 2101,
    IDS_JOYSTICK_POINTER_TEST = 2102,
    IDS_FULL_LED_TEST = 2103,
    IDS_JOYSTICK_LOOPBACK_TEST = 2104,
    IDS_MOUSE_LOOPBACK_TEST = 2105,
    IDS_COLLAPSE_TEST = 2106,
    IDS_PROGRAMMABLE_KEYS_TEST = 2107,
    IDS_SINGLE_KEY_TEST = 2108,
    IDS_LID_SWITCH_TEST = 2109,
    IDS_KEYPRESS_TEST = 2110,
    IDS_MOUSE_LINES_TEST = 2111,
    IDS_NAVIGATION_KEYS_TEST = 2112,
    IDS_MOUSE_DIGITIZER_TEST = 2113,
    IDS_TABLET_KEYS_TEST = 2114,
    IDS_ROTATION_TEST = 2115,
    IDS_CUSTOMIZED_KEYBOARD_TEST = 2116,
    IDS_TOUCHPAD_SCROLL_TEST = 2117,

    // The controls, buttons and error items several tests share.
    IDS_TITLE_RETRIES = 2153,
    IDS_TITLE_DISABLE_INT = 2162,
    IDS_SCAN_CODE_TEXT = 2403,
    IDS_KEY_CODE_TEXT = 2404,
    IDS_KEY_CHARACTER = 2413,
    IDS_PASS = 2935,
    IDS_FAIL = 2936,
    IDS_NAME_RETRIES = 7051,
    IDS_NAME_DISABLE_INT = 7062,
    IDS_LABEL_SCAN_CODE = 7101,
    IDS_LABEL_KEY_CODE = 7102,

    IDS_KEYBOARD_TYPE_FIRST = 2201,  // 2201-2207 by keyboard type 1-7
    IDS_MAKER_UNKNOWN = 2240,
    IDS_COUNTRY_FIRST = 2250,

    IDS_JOYSTICK_ERROR_BIT_TEXT = 2426,

    IDS_KEY_MOUSE = 7000,
    IDS_KEY_KEYBOARD = 7001,
    IDS_KEY_JOYSTICK = 7002,
    IDS_KEY_MOUSE_POINTER_TEST = 7020,  // 7020-7037 in the order of the test names

    IDS_JOYSTICK_ERROR_BIT = 7111,

    IDS_UNABLE_TO_OPEN_DRIVER = 7200,
    IDS_DRIVER_CONTROL_FAILED = 7201,
    IDS_WRONG_DRIVER_VERSION = 7202,
};

// The third error key of a key that was never seen (key press and single
// key tests).
inline constexpr uint16_t kErrKeyNotSeen = 5;

// The keyword of a test: its name id's place among 2100-2117.
inline constexpr uint32_t TestKeywordId(uint32_t nameId) { return IDS_KEY_MOUSE_POINTER_TEST + (nameId - IDS_MOUSE_POINTER_TEST); }
