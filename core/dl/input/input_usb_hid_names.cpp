/*
 * Turns the configuration descriptors met on a USB walk into display names for boot keyboards and
 * mice. The constructor fixes the two names, OnConfiguration has a descriptor parsed and stores
 * the result, and GetHidName reads it back. A device whose first interface is not a boot keyboard
 * or mouse gets no name.
 */
#include "input_usb_hid_names.h"

#include "dl_text.h"
#include "input_ids.h"

namespace {

constexpr int kHidWalkSteps = 10;
constexpr uint8_t kInterfaceType = 4, kHidClass = 3, kBootSubclass = 1, kKeyboardProtocol = 1, kMouseProtocol = 2;

std::string module_text(const DiagnosticLibrary* library, uint32_t id, const char* fallback) {
    // Zeroed, so without a library the text is empty and the fallback is returned.
    char text[kInputTextSize] = {};
    if (library) library->LoadModuleString(id, text, sizeof text);
    return text[0] ? text : fallback;
}

}  // namespace

UsbHidNames::UsbHidNames(const DiagnosticLibrary* library)
    : keyboard_(module_text(library, IDS_USB_KEYBOARD, kUsbKeyboard)),
      mouse_(module_text(library, IDS_USB_MOUSE, kUsbMouse)) {}

void UsbHidNames::OnConfiguration(uint8_t controller, int position, const UsbPortRecord&, const uint8_t* config,
                                  size_t length) {
    // An empty name is not stored: the entry keeps what it held before.
    const std::string name = NameHidInterfaces(config, length, keyboard_, mouse_);
    if (!name.empty() && position < kPositions && controller < kControllers)
        dlfw::copy_text(names_[position][controller], USBHostController::kNameChars, name.c_str());
}

std::string UsbHidNames::NameHidInterfaces(const uint8_t* config, size_t length, const std::string& keyboard,
                                           const std::string& mouse) {
    auto boot = [&](size_t at) -> const char* {
        // An interface descriptor is nine bytes long; the length is tested first, so the fields at
        // offsets 5 to 7 lie within the data.
        if (at + 9 > length || config[at + 1] != kInterfaceType || config[at + 5] != kHidClass ||
            config[at + 6] != kBootSubclass)
            return nullptr;
        if (config[at + 7] == kKeyboardProtocol) return "k";
        if (config[at + 7] == kMouseProtocol) return "m";
        return nullptr;
    };
    const char* first = boot(9);
    if (!first) return "";
    const char* second = nullptr;
    // The configuration descriptor fills bytes 0 to 8 and the first interface 9 to 17. With a
    // 9-byte HID descriptor at 18 and a 7-byte endpoint at 27, the walk finds the next interface
    // at 34.
    size_t at = 18;
    for (int step = 0; step < kHidWalkSteps && at + 2 <= length; ++step) {
        const uint8_t len = config[at];
        if (len < 2) break;  // a descriptor of no length would hold the walk
        if (step > 0 && config[at + 1] == kInterfaceType) {
            // The walk ends at this interface, whatever it is; if it is no boot device, second
            // becomes first and one name is returned.
            second = boot(at);
            if (!second) second = first;
            break;
        }
        at += len;
    }
    const std::string a = *first == 'k' ? keyboard : mouse;
    // Two keyboards, or two mice, give the name once.
    if (!second || second == first || *second == *first) return a;
    return a + " & " + (*second == 'k' ? keyboard : mouse);
}

const char* UsbHidNames::GetHidName(int position, int controller) const {
    // The pointer returned below leads into the table, so it is valid only while this object
    // lives, and a later configuration can change its text.
    if (position < 0 || position >= kPositions || controller < 0 || controller >= kControllers) return "";
    return names_[position][controller];
}
