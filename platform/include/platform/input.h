// The input devices of the active machine: keyboards, pointing devices and
// joysticks as the system lists them, the USB device tree below each host
// controller, the user's keyboard and mouse settings, the lock keys and the
// lid switch. The machine answers through its InputBackend (null: a machine
// without any, on which every call below answers "none").
//
// Host: the kernel's input list (/proc/bus/input/devices), the evdev nodes
// for lock-key states and key presses (a press goes out through /dev/uinput
// and only when the user's settings allow writes), the USB tree of sysfs
// (/sys/bus/usb/devices, with each device's raw descriptors), the lid of
// /proc/acpi/button/lid. Sim: the models of sim/ (input_models.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace plat {

enum class InputKind : uint8_t { Keyboard, Mouse, Joystick, Other };

// Bus numbers of the kernel's input list.
enum : uint16_t { kInputBusUsb = 0x03, kInputBusI8042 = 0x11, kInputBusGameport = 0x14 };

struct InputDeviceInfo {
    InputKind kind = InputKind::Other;
    std::string name;    // "AT Translated Set 2 keyboard"
    std::string phys;    // "isa0060/serio0/input0", "usb-0000:00:04.0-1/input0"
    uint16_t bus = 0, vendor = 0, product = 0;
    std::string driver;  // the driver that serves it: "i8042", "usbhid", "gameport"
    std::string event;   // its evdev node ("event3"), "" when it has none
};

// One device on a USB port: its descriptors as it answers them (the device
// descriptor and its first configuration with every interface, endpoint
// and class descriptor), and for a hub the devices on its own ports.
struct UsbNode {
    std::vector<uint8_t> device_descriptor;
    std::vector<uint8_t> configuration;
    uint8_t address = 0;
    uint8_t speed = 1;  // 0 low, 1 full, 2 high, 3 super
    std::string description;  // what its driver calls it ("USB Human Interface Device")
    bool hub = false;
    std::vector<std::optional<UsbNode>> ports;  // a hub's ports from port 1; empty for a device
    bool enumerates = true;  // false: its port's connection query fails
    uint8_t in_range = 0;    // a Bluetooth radio: the devices it finds in range
};

struct UsbControllerInfo {
    std::string description;  // "Standard Enhanced PCI to USB Host Controller"
    bool usb2 = false;        // its root hub is a USB 2.0 hub
    uint16_t pci_vendor = 0, pci_device = 0;  // its PCI function's ids (0: none known)
    std::vector<std::optional<UsbNode>> ports;  // the root hub's ports from port 1
};

struct JoystickInfo {
    std::string name;
    uint16_t manufacturer = 0, product = 0;
    uint32_t buttons = 0;
    uint32_t x_min = 0, x_max = 65535, y_min = 0, y_max = 65535;
    uint32_t period_min = 10, period_max = 1000;
    bool connected = true;
    uint32_t x = 32767, y = 32767, z = 0, button_state = 0;
};

// The user's keyboard and mouse settings.
struct InputSettings {
    int keyboard_type = 4, keyboard_subtype = 0, function_keys = 12;  // GetKeyboardType(0, 1, 2)
    uint32_t keyboard_speed = 31;  // repeat setting 0-31
    uint32_t keyboard_delay = 1;   // 0-3: 250 ms to 1 s
    int mouse[3] = {6, 10, 1};     // thresholds and acceleration
    uint32_t double_click_ms = 500;
    bool swap_buttons = false;
};

// Lock-key state bits (the keyboard's LED byte).
enum : uint8_t { kLockScroll = 1, kLockNum = 2, kLockCaps = 4 };

class InputBackend {
public:
    virtual ~InputBackend() = default;
    virtual std::vector<InputDeviceInfo> devices() = 0;
    virtual std::vector<UsbControllerInfo> usb_controllers() = 0;
    virtual std::vector<JoystickInfo> joysticks() = 0;
    virtual InputSettings settings() = 0;
    // One press and release of a key (virtual-key code, scan code), as the
    // keyboard would send it; false when it cannot be sent.
    virtual bool key_press(uint8_t virtual_key, uint8_t scan_code) = 0;
    // The lock-key states (kLock* bits); false when unknown.
    virtual bool lock_state(uint8_t* state) = 0;
    // False when the machine has no lid switch.
    virtual bool lid_closed(bool* closed) = 0;
    // The built-in keyboard switched off or on; false when it cannot be.
    virtual bool set_internal_keyboard(bool enabled) = 0;
    // Reads the machine's keyboards on a thread of its own and hands each
    // key event to the sink (Linux key code; 1 down, 2 repeat, 0 up) until
    // stop_key_reader; false when no keyboard can be read.
    virtual bool start_key_reader(std::function<void(uint16_t code, int32_t value)> sink) {
        (void)sink;
        return false;
    }
    virtual void stop_key_reader() {}
};

// The active machine's back end; null when it has none.
InputBackend* input_backend();

// The host's back end over the given roots (tests point them at folders laid
// out as /proc, /sys and /dev).
struct InputHostPaths {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string dev = "/dev";
};
std::unique_ptr<InputBackend> make_host_input(const InputHostPaths& paths = {});
// Parses the text of /proc/bus/input/devices; entries without a name are
// dropped.
std::vector<InputDeviceInfo> parse_input_devices(const std::string& text);

// --- the calls of the system's input functions, over input_backend() ----------
enum : int { kSmMousePresent = 19, kSmSwapButton = 23, kSmCMouseButtons = 43 };
int get_system_metrics_input(int index);
// GetKeyboardType: 0 type, 1 subtype, 2 number of function keys; 0 without a
// keyboard.
int get_keyboard_type(int which);
bool get_keyboard_speed(uint32_t* speed);
bool get_keyboard_delay(uint32_t* delay);
bool get_mouse_parameters(int values[3]);
uint32_t get_double_click_time();
// keybd_event: a key-up (flags bit 1) completes the press begun by the
// key-down of the same key; the pair reaches the machine as one press.
enum : uint32_t { kKeyEventExtendedKey = 1, kKeyEventKeyUp = 2 };
void keybd_event(uint8_t virtual_key, uint8_t scan_code, uint32_t flags);

// A key as the system's key messages carry it: the set-1 scan code, the
// extended flag (the E0h prefix; also NumLock's, as the system reports it)
// and the virtual-key code (the keypad's with NumLock off).
struct KeyCodes {
    uint8_t scan = 0;
    bool extended = false;
    uint8_t virtual_key = 0;
};
// The key of a Linux key code; false for one the table lacks.
bool key_from_evdev(uint16_t code, KeyCodes* out);
// The key data of a key message: repeat count 1, the scan code in bits
// 16-23, the extended flag in bit 24, and for a key-up bits 30 and 31.
int32_t key_message_data(const KeyCodes& key, bool up);

// SetFocus for the keyboard: the window that receives the machine's keys as
// key messages (0x100 key down, 0x101 key up). Only a process without a
// window host reads them here, since a window host forwards its own: on
// the host machine from the evdev keyboards while a window has the focus;
// on a simulated one nothing arrives (an operator posts). 0 takes the focus
// away. Returns the previous focus window.
Window set_keyboard_focus(Window w);

// The multimedia joystick functions; results are their error codes (0 done,
// 165 bad parameter, 167 unplugged).
enum : uint32_t { kJoyErrNoError = 0, kJoyErrParams = 165, kJoyErrUnplugged = 167 };
struct JoyCaps {
    uint16_t wMid = 0, wPid = 0;
    char szPname[32] = {};
    uint32_t wXmin = 0, wXmax = 0, wYmin = 0, wYmax = 0;
    uint32_t wNumButtons = 0;
    uint32_t wPeriodMin = 0, wPeriodMax = 0;
};
struct JoyInfo {
    uint32_t wXpos = 0, wYpos = 0, wZpos = 0, wButtons = 0;
};
uint32_t joy_get_num_devs();
uint32_t joy_get_dev_caps(uint32_t id, JoyCaps* caps);
uint32_t joy_get_pos(uint32_t id, JoyInfo* info);

// joySetCapture: while captured, a timer of the calling thread reads the
// joystick each period (0: its shortest) and posts to the window the move
// message (kMmJoy1Move + id; wParam the buttons down, lParam x in the low
// 16 bits and y in the high 16) and, for buttons newly down, the button-down
// message (kMmJoy1ButtonDown + id; wParam the buttons down in bits 0-3 and
// the changed ones in bits 8-11). With `changed` a move is posted only when
// the position changed. 166 when the joystick is captured already.
enum : uint32_t {
    kJoyErrNoCanDo = 166, kMmJoy1Move = 0x3A0, kMmJoy1ButtonDown = 0x3B5, kJoyButton1Chg = 0x100,
    kJoyButton2Chg = 0x200,
};
uint32_t joy_set_capture(Window w, uint32_t id, uint32_t period_ms, bool changed);
uint32_t joy_release_capture(uint32_t id);

// GetCursorPos and SetCursorPos: the pointer's screen position. On an X
// display ($DISPLAY) where the host machine runs or a window host shows the
// surfaces, the server's pointer; otherwise a position the platform keeps,
// clamped to the screen. False when a position cannot be read or set.
bool get_cursor_pos(int32_t* x, int32_t* y);
bool set_cursor_pos(int32_t x, int32_t y);

}  // namespace plat
