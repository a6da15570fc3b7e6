// The host's input list and the USB descriptors devices answer: the list
// parser keeps only named entries, and the HID naming of a configuration
// descriptor reads nothing past the bytes the device sent and gives one of
// its few names.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/input.h"
#include "input_usb_hid_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& d : plat::parse_input_devices(text)) FUZZ_CHECK(!d.name.empty());

    // An exact copy, so that a read past the descriptor is seen.
    const std::unique_ptr<uint8_t[]> config(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(config.get(), data, size);
    const std::string name = UsbHidNames::NameHidInterfaces(config.get(), size);
    FUZZ_CHECK(name.empty() || name == "USB Keyboard" || name == "USB Mouse" || name == "USB Keyboard & USB Mouse" ||
               name == "USB Mouse & USB Keyboard");
    return 0;
}
