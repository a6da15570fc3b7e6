// The USB tree of the machine, as the host controller and hub device
// controls present it ("\\.\HCDn" and the hub names under it).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat {

// One device at a hub port. A hub's devices sit at its ports (1-based).
struct UsbNode {
    std::string driver_key;                  // the device's driver key ("" for none)
    bool hub = false;
    uint8_t ports = 0;                       // a hub's
    std::vector<uint8_t> config_descriptor;  // the whole configuration; empty when it cannot be read
    std::map<uint8_t, UsbNode> children;
};

struct UsbController {
    std::string driver_key;
    bool usb2 = false;
    UsbNode root_hub;  // hub = true
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // The host controllers in their "HCDn" order.
    virtual std::vector<UsbController> controllers() = 0;
};

// The active machine's back end; null when the machine has none.
UsbBackend* usb_backend();

// Called by the device namespace for a name it does not hold: creates the
// host controller or hub device of that name when the active machine has it.
bool usb_publish(const std::string& dos_name);

}  // namespace plat
