// What a machine description says about its input devices: the keyboard
// and mice behind the 8042, the controller's own answers and faults, a game
// port with its joysticks, the USB host controllers with the devices on
// their ports, the user's settings and the lid switch.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct KeyboardDesc {
    std::string name;
    int type = 4, subtype = 0, function_keys = 12;
    uint32_t speed = 31, delay = 1;
    uint8_t locks = 0;  // lock states at power-on (scroll 1, num 2, caps 4)
};

struct MouseDesc {
    std::string name;
    uint8_t port = 0;  // its auxiliary port behind the controller (0-3)
    bool swap = false;
    int speed = 1;
    uint32_t double_click = 500;
};

// The 8042 and its faults.
struct KbcDesc {
    bool present = false;
    std::array<uint8_t, 3> firmware{0, 0, 0};  // the bytes of commands 38h-3Ah
    bool mux = true;                          // active multiplexing of four auxiliary ports
    uint8_t mux_version = 0x11;               // the handshake's answer
    uint8_t self_test = 0x55;
    bool silent = false;                      // never empties its input buffer nor answers
    bool vendor_commands = false;             // answers E1h and E2h
    std::optional<uint8_t> stream_port;       // a pointing device there streams without pause
};

struct JoystickDesc {
    std::string name;
    uint32_t buttons = 2;
    uint16_t manufacturer = 1, product = 1;
    uint32_t button_state = 0;
    uint32_t x = 32767, y = 32767;  // the stick's position
};

struct UsbDeviceDesc {
    unsigned controller = 0;
    std::vector<uint8_t> path;  // root port, then the port on each hub below it
    std::string description;
    std::string product;        // its product string (the kernel's name of it)
    uint16_t vendor_id = 0, product_id = 0;
    std::vector<std::string> interfaces;  // keyboard, mouse, hid, storage, hub
    uint8_t speed = 1;                    // 0 low, 1 full, 2 high
    unsigned hub_ports = 4;
    bool short_configuration = false;     // the total length claims more than the device sends
    bool enumerates = true;               // false: its port's connection query fails (a fault)
    uint8_t in_range = 0;                 // a Bluetooth radio: the devices it finds in range
};

struct UsbControllerDesc {
    std::string description;
    bool usb2 = false;
    unsigned ports = 2;
    uint16_t pci_vendor = 0, pci_device = 0;
};

struct InputDescription {
    std::vector<KeyboardDesc> keyboards;
    std::vector<MouseDesc> mice;
    KbcDesc kbc;
    std::optional<uint16_t> gameport;
    std::vector<JoystickDesc> joysticks;
    // A loop-back fixture on the game port drives the four button lines low
    // and high in turn; a broken line stays high or low.
    bool gameport_loopback = false;
    std::optional<uint8_t> loopback_stuck_high, loopback_stuck_low;  // button line 4-7
    std::vector<UsbControllerDesc> usb_controllers;
    std::vector<UsbDeviceDesc> usb_devices;
    std::optional<bool> lid_closed;  // none: no lid switch
    bool internal_keyboard = false;  // a built-in keyboard that can be switched off
    uint32_t mouse_threshold1 = 6, mouse_threshold2 = 10;
};

}  // namespace sim
