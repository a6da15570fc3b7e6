/*
 * Finds the machine's mice, keyboards and game port, makes a device object for each and records it
 * in the inventory and the configuration items. Identify runs the four discovery steps in a fixed
 * order while the test parameter area is locked. The PS/2 and USB steps share the counters mice_
 * and keyboards_, so numbering carries on from one step to the next. Which names and probes are
 * used depends on the Windows family. Initialize opens the private driver where it is needed, and
 * each way of shutting down restores the keyboard controller's interfaces.
 */
#include "input_library.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dl_text.h"
#include "input_device.h"
#include "input_ids.h"
#include "input_inventory.h"
#include "input_lookup.h"
#include "input_ps2_access.h"
#include "input_roster.h"
#include "input_usb_hid_names.h"
#include "kbc8042.h"
#include "platform/input.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr int kUsbControllers = 16;
// Ends in three zeros; DiscoverMice appends one digit, giving the subkeys 0000 to 0004.
constexpr const char* kMouseClassKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}\\000";

bool IsNt4() { return IsWindowsVersion(ZVX_WIN_NT4); }
// Matches every 5.x version of the NT platform, but neither NT 4 nor major version 6 and up.
bool IsNt5() {
    const plat::OsVersion v = plat::os_version();
    return v.platform_id == 2 && v.major == 5;
}
bool IsWin9x() { return GetWindowsVersion() == 1; }

// A null or empty word counts as not found. Without that check strstr would report an empty word
// as present in any text. The search is case-sensitive.
bool has(const char* text, const char* word) { return word && *word && std::strstr(text, word); }

}  // namespace

InputDiagnosticLibrary::InputDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kInputParameterAreaUnits) {
    // The version is kept as a member because DiscoverUsbInputDevices later chooses its way of
    // opening controllers by the minor number.
    const plat::OsVersion v = plat::os_version();
    osVersion_.dwOSVersionInfoSize = sizeof osVersion_;
    osVersion_.dwMajorVersion = v.major;
    osVersion_.dwMinorVersion = v.minor;
    osVersion_.dwBuildNumber = v.build;
    osVersion_.dwPlatformId = v.platform_id;
    dlfw::copy_text(osVersion_.szCSDVersion, sizeof osVersion_.szCSDVersion, v.service_pack.c_str());
}

InputDiagnosticLibrary::~InputDiagnosticLibrary() { KeyboardController8042::RestoreInterfaces(); }

bool InputDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    // The driver is opened only on the 9x family and only with a testing interface. In all other
    // cases the state is marked as having no driver, and the base class result alone decides.
    if (!(GetTestingInterface() && IsWin9x())) {
        state_.SetDriverHandle(kInputNoDriver);
        return base;
    }
    // OpenDriver stands first so that it runs even when the base initialization failed.
    return state_.OpenDriver(*this) && base;
}

bool InputDiagnosticLibrary::Uninitialize() {
    // The interfaces are restored before the driver is closed and the base class is torn down.
    KeyboardController8042::RestoreInterfaces();
    state_.CloseDriver();
    return DiagnosticLibrary::Uninitialize();
}

bool InputDiagnosticLibrary::ShutdownAllDevices(DLRequest* request, DLReply* reply) {
    const bool result = DiagnosticLibrary::ShutdownAllDevices(request, reply);
    KeyboardController8042::RestoreInterfaces();
    return result;
}

bool InputDiagnosticLibrary::Identify() {
    // When the lock fails nothing has to be unlocked. Past this line the step results are only
    // stored, not returned early, so the unlock below is reached whatever a step reports.
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    // Starts the numbering again, so a repeated identification begins at 1 once more.
    mice_ = keyboards_ = 0;
    const bool mice = DiscoverMice();
    const bool usb = DiscoverUsbInputDevices();
    const bool keyboard = DiscoverKeyboard();
    const bool joystick = DiscoverJoystick();
    UnlockTestParameterArea();
    // With a testing interface all four steps must succeed; without one only the joystick step
    // decides the result, though the others have run too.
    if (GetTestingInterface()) return mice && usb && keyboard && joystick;
    return joystick;
}

// Both outputs must hold kInputTextSize bytes. An empty keyword on return means that it did not
// fit, and the callers then create no device.
void InputDiagnosticLibrary::NumberedNames(uint32_t titleId, uint32_t keywordId, int number, char* title,
                                           char* keyword) const {
    char text[kInputTextSize];
    LoadModuleString(titleId, text, sizeof text);
    std::snprintf(title, kInputTextSize, "%s %d", text, number);
    LoadModuleString(keywordId, text, sizeof text);
    // A keyword longer than its field would be cut into another device's.
    std::snprintf(keyword, kInputTextSize, "%s%d", text, number);
    if (std::strlen(keyword) >= kDLDeviceKeywordSize) keyword[0] = '\0';
}

MouseDevice* InputDiagnosticLibrary::CreateMouse(const char* description, uint8_t port) {
    char title[kInputTextSize], keyword[kInputTextSize];
    // The counter goes up before the checks, so a mouse that cannot be created still uses up its
    // number.
    NumberedNames(IDS_MOUSE, IDS_KEY_MOUSE, ++mice_, title, keyword);
    if (!keyword[0]) return nullptr;
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    auto* mouse = new MouseDevice(title, description, keyword, id, this, -1, state_, kMouseTests, port);
    if (!mouse) return nullptr;
    // The device is registered under the id it was constructed with, before its error family and
    // button order are set.
    SetDevice(mouse, id);
    mouse->SetErrorFamily(kInputErrorFamily);
    mouse->SetButtonsSwapped(plat::get_system_metrics_input(plat::kSmSwapButton) != 0);
    return mouse;
}

KeyboardDevice* InputDiagnosticLibrary::CreateKeyboard(const char* description) {
    char title[kInputTextSize], keyword[kInputTextSize];
    // Keyboards have their own counter: after two USB keyboards, the one found by DiscoverKeyboard
    // is number 3.
    NumberedNames(IDS_KEYBOARD, IDS_KEY_KEYBOARD, ++keyboards_, title, keyword);
    if (!keyword[0]) return nullptr;
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    auto* keyboard = new KeyboardDevice(title, description, keyword, id, this, -1, state_, kKeyboardTests);
    if (!keyboard) return nullptr;
    SetDevice(keyboard, id);
    keyboard->SetErrorFamily(kInputErrorFamily);
    return keyboard;
}

bool InputDiagnosticLibrary::DiscoverMice() {
    if (!plat::get_system_metrics_input(plat::kSmMousePresent)) return true;
    char mouseWord[kInputTextSize];
    LoadModuleString(IDS_MOUSE, mouseWord, sizeof mouseWord);
    char name[kInputTextSize] = {};
    bool present = false;
    if (IsNt4()) {
        // Stops at the first subkey that yields a description. If none does, system.ini is asked,
        // with "Standard Mouse" as the default.
        for (char n = '0'; n <= '4' && !name[0]; ++n) {
            const std::string key = std::string(kMouseClassKey) + n;
            GetRegistryStringEx(plat::kHkeyLocalMachine, key.c_str(), "DriverDesc", name, sizeof name);
        }
        if (!name[0]) plat::profile_get_string("Boot.Description", "mouse.drv", "Standard Mouse", name, sizeof name, "system.ini");
        const std::string probe = std::string("  ") + name;
        // A name that points to a HID or USB mouse is not treated as a PS/2 one.
        present = has(probe.c_str(), mouseWord) && !has(probe.c_str(), "HID") && !has(probe.c_str(), "USB") &&
                  !has(probe.c_str(), "Human");
    } else if (IsNt5() || IsWin9x()) {
        FindMouseName(*this, name);
        // Structure type 1 describes the system. Its second byte is the structure's length and
        // byte 5 the number of the product name string, so byte 5 is read only when the length is
        // above 5.
        const uint8_t* system = FindFirstSMBiosStructure(1);
        if (system) {
            const char* product = system[1] > 5 ? GetSMBiosString(system, system[5]) : "";
            char hidMouse[kInputTextSize];
            LoadModuleString(IDS_HID_MOUSE, hidMouse, sizeof hidMouse);
            // On a product named TabletPC the HID mouse text is accepted as well. A name
            // containing "USB" is turned down in either case.
            const bool word = has(name, mouseWord) || has(name, "PS/2") ||
                              (has(product, "TabletPC") && has(name, hidMouse));
            present = word && !has(name, "USB");
        }
    }
    if (!present) return true;

    bool result = true;
    std::vector<MouseDevice*> made;
    if (IsNt4()) {
        MouseDevice* mouse = CreateMouse(name, 0);
        if (!mouse) return false;
        made.push_back(mouse);
    } else {
        unsigned counter = 0;
        for (uint8_t port = 0; port < 4; ++port) {
            CPs2Access ps2;
            const bool answered = ps2.GetDeviceId(port);
            if (answered) ++counter;
            // A silent port is skipped, except that port 3 still gets a mouse when no port has
            // answered. If ports 0 and 2 answer, the descriptions end in 1 and 2; if none answers,
            // a single mouse ends in 0.
            if (!answered && !(port == 3 && counter == 0)) continue;
            char description[kInputTextSize + 16];
            std::snprintf(description, sizeof description, "%s %u", name, answered ? counter : 0u);
            MouseDevice* mouse = CreateMouse(description, port);
            if (!mouse) {
                result = false;
                break;
            }
            made.push_back(mouse);
        }
    }
    // Inventory and identification wait until all the ports have been probed. The inventory gets
    // the plain name, without the port count.
    for (MouseDevice* mouse : made) {
        AddMouseInventory(*this, name);
        SaveCfgVerificationItemEx("Mouse", "Type", mouseWord);
        result = mouse->Identify();
    }
    return result;
}

bool InputDiagnosticLibrary::DiscoverUsbInputDevices() {
    if (!IsNt5()) return true;
    // The controller object keeps using the name table while it walks the hubs, so the table is
    // declared first and destroyed last.
    auto hid = std::make_unique<UsbHidNames>(this);
    auto usb = std::make_unique<USBHostController>(hid.get());
    auto walk = [&usb](uint8_t index, plat::Handle handle) {
        if (handle == plat::kInvalidHandle) return;
        usb->Attach(handle, index);
        if (usb->IsOpen()) usb->WalkRootHub();
        usb->Close();
    };
    // On version 5.0 the controllers are first opened through their interface, then all 16 indexes
    // are tried again by the plain Open below.
    if (osVersion_.dwMinorVersion == 0)
        for (int i = 0; i < kUsbControllers; ++i) walk(static_cast<uint8_t>(i), usb->OpenByInterface(static_cast<uint8_t>(i)));
    for (int i = 0; i < kUsbControllers; ++i) walk(static_cast<uint8_t>(i), usb->Open(static_cast<uint8_t>(i)));

    char mouseWord[kInputTextSize], keyboardWord[kInputTextSize], usbMouse[kInputTextSize], usbKeyboard[kInputTextSize];
    LoadModuleString(IDS_MOUSE, mouseWord, sizeof mouseWord);
    LoadModuleString(IDS_KEYBOARD, keyboardWord, sizeof keyboardWord);
    LoadModuleString(IDS_USB_MOUSE, usbMouse, sizeof usbMouse);
    LoadModuleString(IDS_USB_KEYBOARD, usbKeyboard, sizeof usbKeyboard);
    bool created = false, result = true;
    auto keyboard = [&](const char* description) {
        if (KeyboardDevice* k = CreateKeyboard(description)) {
            result = k->Identify();
            created = true;
            AddKeyboardHeading(*this, description);
            AddInspectBlankLines(kInputCategory, false, 1);
        }
    };
    auto mouse = [&](const char* description) {
        if (MouseDevice* m = CreateMouse(description, 0)) {
            AddMouseInventory(*this, description);
            SaveCfgVerificationItemEx("Mouse", "Type", mouseWord);
            result = m->Identify();
            created = true;
        }
    };
    for (int k = 0; k < UsbHidNames::kPositions; ++k) {
        for (int l = 0; l < UsbHidNames::kControllers; ++l) {
            const char* name = hid->GetHidName(k, l);
            if (!name[0]) continue;
            const bool hasMouse = has(name, mouseWord) || has(name, "Mouse");
            const bool hasKeyboard = has(name, keyboardWord) || has(name, "Keyboard");
            // A name with both words, in the module's language or in English, yields two devices
            // with generic names. This must be tested first, since such a name would also pass the
            // mouse test alone.
            if ((has(name, mouseWord) && has(name, keyboardWord)) || (has(name, "Keyboard") && has(name, "Mouse"))) {
                mouse(usbMouse);
                keyboard(usbKeyboard);
            } else if (hasMouse) {
                mouse(name);
            } else if (hasKeyboard) {
                keyboard(name);
            }
        }
    }
    return created ? result : true;
}

bool InputDiagnosticLibrary::DiscoverKeyboard() {
    char description[kInputTextSize] = {};
    bool present = false;
    if (IsNt5() || IsWin9x()) {
        FindKeyboardName(*this, description);
        char word[kInputTextSize];
        LoadModuleString(IDS_KEYBOARD, word, sizeof word);
        present = has(description, "PS/2") || has(description, "ps/2") || has(description, word) ||
                  has(description, "keyboard") || has(description, "Keyboard");
    } else {
        const int type = plat::get_keyboard_type(0);
        // The range check keeps the string id inside the seven consecutive type texts; type 4, for
        // example, loads IDS_KEYBOARD_TYPE_FIRST + 3.
        present = type >= 1 && type <= 7;
        if (present) LoadModuleString(IDS_KEYBOARD_TYPE_FIRST + static_cast<uint32_t>(type) - 1, description, sizeof description);
    }
    if (!present) return true;
    KeyboardDevice* keyboard = CreateKeyboard(description);
    if (!keyboard) return false;
    AddKeyboardHeading(*this, description);
    AddKeyboardInventory(*this);
    char country[kInputTextSize];
    LoadModuleString(IDS_COUNTRY_FIRST, country, sizeof country);
    SaveCfgVerificationItemEx("Keyboard", "Type", description);
    SaveCfgVerificationItemEx("Keyboard", "Country", country);
    return keyboard->Identify();
}

bool InputDiagnosticLibrary::DiscoverJoystick() {
    char name[kInputTextSize] = {};
    FindGamePortName(*this, name);
    // No name means no game port: zero ports are recorded and the step still succeeds.
    if (!name[0]) {
        SaveCfgVerificationItemEx("Game Port", "Number Of Ports", "0");
        return true;
    }
    SaveCfgVerificationItemEx("Game Port", "Number Of Ports", "1");
    const int32_t id = GetNextDeviceId();
    // Unlike the mouse and keyboard steps, running out of device ids is not a failure here; the
    // port stays recorded without a device.
    if (id < 0) return true;
    char title[kInputTextSize], keyword[kInputTextSize];
    LoadModuleString(IDS_JOYSTICK, title, sizeof title);
    LoadModuleString(IDS_KEY_JOYSTICK, keyword, sizeof keyword);
    auto* joystick = new JoystickDevice(title, name, keyword, id, this, -1, state_, kJoystickTests);
    if (!joystick) return true;
    SetDevice(joystick, id);
    AddJoystickInventory(*this);
    joystick->SetErrorFamily(kInputErrorFamily);
    return joystick->Identify();
}
