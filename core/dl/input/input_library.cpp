#include "input_library.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dl_text.h"
#include "input_devices.h"
#include "input_ids.h"
#include "input_lookup.h"
#include "kbc8042.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "ps2_access.h"
#include "usb_hid_names.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

InputDiagnosticLibrary* g_library = nullptr;

constexpr uint32_t kOpenExisting = 3, kDeleteOnClose = 0x04000000u;
constexpr int kUsbControllers = 16;
constexpr const char* kMouseClassKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}\\000";

bool IsNt4() { return IsWindowsVersion(ZVX_WIN_NT4); }
bool IsNt5() {
    const plat::OsVersion v = plat::os_version();
    return v.platform_id == 2 && v.major == 5;
}
bool IsWin9x() { return GetWindowsVersion() == 1; }

bool has(const char* text, const char* word) { return word && *word && std::strstr(text, word); }

std::string format(const char* pattern, long value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

InputDiagnosticLibrary* InputLibrary() { return g_library; }

uint32_t KeyboardRepeatMs(uint32_t setting) {
    if (setting == 31) return 33;
    // Setting 1 would divide by the integer part of 0.9; it shows as the
    // slowest rate, as setting 0 does.
    if (setting <= 1) return 400;
    if (setting > 31) return 33;
    return 1000u / static_cast<uint32_t>(setting * 0.9);
}

InputDiagnosticLibrary::InputDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kInputParameterAreaUnits) {
    const plat::OsVersion v = plat::os_version();
    osVersion_.dwOSVersionInfoSize = sizeof osVersion_;
    osVersion_.dwMajorVersion = v.major;
    osVersion_.dwMinorVersion = v.minor;
    osVersion_.dwBuildNumber = v.build;
    osVersion_.dwPlatformId = v.platform_id;
    dlfw::copy_text(osVersion_.szCSDVersion, sizeof osVersion_.szCSDVersion, v.service_pack.c_str());
    g_library = this;
}

InputDiagnosticLibrary::~InputDiagnosticLibrary() {
    KeyboardController8042::RestoreInterfaces();
    if (g_library == this) g_library = nullptr;
}

bool InputDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    if (!(GetTestingInterface() && IsWin9x())) {
        driverHandle_ = kInputNoDriver;
        return base;
    }
    // A virtual device exists while its file is loaded.
    driverModule_ = plat::module_load(kVnInputFile);
    const plat::Handle h = plat::device_open(kVnInputDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    driverHandle_ = static_cast<int32_t>(h);
    if (h == plat::kInvalidHandle) {
        LogStringResource(IDS_UNABLE_TO_OPEN_DRIVER, kDLAllLevels);
        return false;
    }
    uint32_t version = 0, returned = 0;
    if (!plat::device_control(h, kVnInputVersionCode, nullptr, 0, &version, sizeof version, &returned)) {
        LogStringResource(IDS_DRIVER_CONTROL_FAILED, kDLAllLevels);
        return false;
    }
    if (version != kVnInputVersion) {
        LogStringResource(IDS_WRONG_DRIVER_VERSION, kDLAllLevels);
        return false;
    }
    return base;
}

bool InputDiagnosticLibrary::Uninitialize() {
    KeyboardController8042::RestoreInterfaces();
    if (driverHandle_ != kInputNoDriver) plat::device_close(static_cast<plat::Handle>(driverHandle_));
    driverHandle_ = kInputNoDriver;
    if (driverModule_) plat::module_free(driverModule_);
    driverModule_ = 0;
    return DiagnosticLibrary::Uninitialize();
}

bool InputDiagnosticLibrary::ShutdownAllDevices(DLRequest* request, DLReply* reply) {
    const bool result = DiagnosticLibrary::ShutdownAllDevices(request, reply);
    KeyboardController8042::RestoreInterfaces();
    return result;
}

bool InputDiagnosticLibrary::Identify() {
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    const bool mice = DiscoverMice();
    const bool usb = DiscoverUsbInputDevices();
    const bool keyboard = DiscoverKeyboard();
    const bool joystick = DiscoverJoystick();
    UnlockTestParameterArea();
    if (GetTestingInterface()) return mice && usb && keyboard && joystick;
    return joystick;
}

MouseDevice* InputDiagnosticLibrary::CreateMouse(const char* description, uint8_t port) {
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    char title[kInputTextSize], keyword[kInputTextSize];
    LoadModuleString(IDS_MOUSE, title, sizeof title);
    LoadModuleString(IDS_KEY_MOUSE, keyword, sizeof keyword);
    auto* mouse = new MouseDevice(title, description, keyword, id, this, -1, port);
    if (!mouse) return nullptr;
    SetDevice(mouse, id);
    mouse->SetErrorFamily(kInputErrorFamily);
    mouse->SetDriverHandle(driverHandle_);
    mouse->SetButtonsSwapped(plat::get_system_metrics_input(plat::kSmSwapButton) != 0);
    return mouse;
}

KeyboardDevice* InputDiagnosticLibrary::CreateKeyboard(const char* description) {
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    char title[kInputTextSize], keyword[kInputTextSize];
    LoadModuleString(IDS_KEYBOARD, title, sizeof title);
    LoadModuleString(IDS_KEY_KEYBOARD, keyword, sizeof keyword);
    auto* keyboard = new KeyboardDevice(title, description, keyword, id, this, -1);
    if (!keyboard) return nullptr;
    SetDevice(keyboard, id);
    keyboard->SetErrorFamily(kInputErrorFamily);
    keyboard->SetDriverHandle(driverHandle_);
    return keyboard;
}

bool InputDiagnosticLibrary::DiscoverMice() {
    if (!plat::get_system_metrics_input(plat::kSmMousePresent)) return true;
    char mouseWord[kInputTextSize];
    LoadModuleString(IDS_MOUSE, mouseWord, sizeof mouseWord);
    char name[kInputTextSize] = {};
    bool present = false;
    if (IsNt4()) {
        for (char n = '0'; n <= '4' && !name[0]; ++n) {
            const std::string key = std::string(kMouseClassKey) + n;
            GetRegistryStringEx(plat::kHkeyLocalMachine, key.c_str(), "DriverDesc", name, sizeof name);
        }
        if (!name[0]) plat::profile_get_string("Boot.Description", "mouse.drv", "Standard Mouse", name, sizeof name, "system.ini");
        const std::string probe = std::string("  ") + name;
        present = has(probe.c_str(), mouseWord) && !has(probe.c_str(), "HID") && !has(probe.c_str(), "USB") &&
                  !has(probe.c_str(), "Human");
    } else if (IsNt5() || IsWin9x()) {
        FindMouseName(name);
        const uint8_t* system = FindFirstSMBiosStructure(1);
        if (system) {
            const char* product = system[1] > 5 ? GetSMBiosString(system, system[5]) : "";
            char hidMouse[kInputTextSize];
            LoadModuleString(IDS_HID_MOUSE, hidMouse, sizeof hidMouse);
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
    for (MouseDevice* mouse : made) {
        AddMouseInventory(name);
        SaveCfgVerificationItemEx("Mouse", "Type", mouseWord);
        result = mouse->Identify();
    }
    return result;
}

bool InputDiagnosticLibrary::DiscoverUsbInputDevices() {
    if (!IsNt5()) return true;
    auto hid = std::make_unique<UsbHidNames>();
    auto usb = std::make_unique<USBHostController>(hid.get());
    auto walk = [&usb](uint8_t index, plat::Handle handle) {
        if (handle == plat::kInvalidHandle) return;
        usb->Attach(handle, index);
        if (usb->IsOpen()) usb->WalkRootHub();
        usb->Close();
    };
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
            AddKeyboardHeading(description);
            AddInspectBlankLines(kInputCategory, false, 1);
        }
    };
    auto mouse = [&](const char* description) {
        if (MouseDevice* m = CreateMouse(description, 0)) {
            AddMouseInventory(description);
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

void InputDiagnosticLibrary::AddKeyboardHeading(const char* type) {
    AddInspectHeadingId(kInputCategory, false, IDS_KEYBOARD, 0);
    AddInspectItemIdText(kInputCategory, false, IDS_TYPE, type, 1);
}

bool InputDiagnosticLibrary::DiscoverKeyboard() {
    char description[kInputTextSize] = {};
    bool present = false;
    if (IsNt5() || IsWin9x()) {
        FindKeyboardName(description);
        char word[kInputTextSize];
        LoadModuleString(IDS_KEYBOARD, word, sizeof word);
        present = has(description, "PS/2") || has(description, "ps/2") || has(description, word) ||
                  has(description, "keyboard") || has(description, "Keyboard");
    } else {
        const int type = plat::get_keyboard_type(0);
        present = type >= 1 && type <= 7;
        if (present) LoadModuleString(IDS_KEYBOARD_TYPE_FIRST + static_cast<uint32_t>(type) - 1, description, sizeof description);
    }
    if (!present) return true;
    KeyboardDevice* keyboard = CreateKeyboard(description);
    if (!keyboard) return false;
    AddKeyboardHeading(description);
    AddKeyboardInventory();
    char country[kInputTextSize];
    LoadModuleString(IDS_COUNTRY_FIRST, country, sizeof country);
    SaveCfgVerificationItemEx("Keyboard", "Type", description);
    SaveCfgVerificationItemEx("Keyboard", "Country", country);
    return keyboard->Identify();
}

bool InputDiagnosticLibrary::DiscoverJoystick() {
    char name[kInputTextSize] = {};
    FindGamePortName(name);
    if (!name[0]) {
        SaveCfgVerificationItemEx("Game Port", "Number Of Ports", "0");
        return true;
    }
    SaveCfgVerificationItemEx("Game Port", "Number Of Ports", "1");
    const int32_t id = GetNextDeviceId();
    if (id < 0) return true;
    char title[kInputTextSize], keyword[kInputTextSize];
    LoadModuleString(IDS_JOYSTICK, title, sizeof title);
    LoadModuleString(IDS_KEY_JOYSTICK, keyword, sizeof keyword);
    auto* joystick = new JoystickDevice(title, name, keyword, id, this, -1);
    if (!joystick) return true;
    SetDevice(joystick, id);
    AddJoystickInventory();
    joystick->SetErrorFamily(kInputErrorFamily);
    joystick->SetDriverHandle(driverHandle_);
    return joystick->Identify();
}

void InputDiagnosticLibrary::AddKeyboardInventory() {
    const int keys = plat::get_keyboard_type(2);
    std::string count;
    switch (keys) {
    case 0: count = "0"; break;
    case 2:
    case 4: count = "12"; break;
    case 6: count = "24"; break;
    case 1:
    case 3:
    case 5: count = "10"; break;
    default: count = format("%ld", static_cast<long>(keys)); break;
    }
    AddInspectItemIdText(kInputCategory, false, IDS_FUNCTION_KEYS, count.c_str(), 1);
    uint32_t setting = 0;
    if (plat::get_keyboard_speed(&setting))
        AddInspectItemIdText(kInputCategory, false, IDS_SPEED, format("%ld ms", static_cast<long>(KeyboardRepeatMs(setting))).c_str(), 1);
    if (plat::get_keyboard_delay(&setting))
        AddInspectItemIdText(kInputCategory, false, IDS_DELAY, format("%ld ms", static_cast<long>((setting & 3) * 250 + 250)).c_str(), 1);
    AddInspectBlankLines(kInputCategory, false, 1);
}

void InputDiagnosticLibrary::AddMouseInventory(const char* name) {
    AddInspectHeadingId(kInputCategory, false, IDS_MOUSE, 0);
    AddInspectItemIdText(kInputCategory, false, IDS_TYPE, name, 1);
    int mouse[3] = {0, 0, 0};
    if (plat::get_mouse_parameters(mouse))
        AddInspectItemIdText(kInputCategory, false, IDS_SPEED, format("%ld", mouse[2] ? mouse[2] : 1).c_str(), 1);
    AddInspectItemIdText(kInputCategory, false, IDS_DOUBLE_CLICK, format("%ld ms", static_cast<long>(plat::get_double_click_time())).c_str(), 1);
    AddInspectItemIds(kInputCategory, false, IDS_BUTTONS_SWAPPED,
                      plat::get_system_metrics_input(plat::kSmSwapButton) ? IDS_YES : IDS_NO, 1);
    AddInspectBlankLines(kInputCategory, false, 1);
}

uint32_t InputDiagnosticLibrary::GetJoystickMakerNameId(uint16_t manufacturer) {
    struct Maker {
        uint16_t id;
        uint32_t nameId;
    };
    static constexpr Maker kMakers[] = {{1, 2230},  {2, 2232},  {3, 2237},  {21, 2238}, {24, 2233},
                                        {30, 2235}, {34, 2234}, {46, 2239}, {91, 2236}, {kVastelManufacturerId, 2231}};
    for (const Maker& m : kMakers)
        if (m.id == manufacturer) return m.nameId;
    return IDS_MAKER_UNKNOWN;
}

void InputDiagnosticLibrary::AddJoystickInventory() {
    const uint32_t count = plat::joy_get_num_devs();
    if (count != 0) {
        AddInspectHeadingId(kInputCategory, false, IDS_JOYSTICKS, 0);
        AddInspectItemIdText(kInputCategory, false, IDS_MODELS_SUPPORTED, format("%ld", static_cast<long>(count)).c_str(), 1);
        for (uint32_t id = 0; id < count; ++id) {
            plat::JoyInfo position;
            plat::JoyCaps caps;
            if (plat::joy_get_pos(id, &position) != plat::kJoyErrNoError) continue;
            if (plat::joy_get_dev_caps(id, &caps) != plat::kJoyErrNoError) continue;
            auto number = [](uint32_t v, const char* unit) { return format(unit ? "%ld ms" : "%ld", static_cast<long>(v)); };
            AddInspectItemIdText(kInputCategory, false, IDS_PRODUCT_NAME, caps.szPname, 1);
            AddInspectItemIds(kInputCategory, false, IDS_COMPANY_NAME, GetJoystickMakerNameId(caps.wMid), 1);
            AddInspectItemIdText(kInputCategory, false, IDS_BUTTONS, number(caps.wNumButtons, nullptr).c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MIN_X, number(caps.wXmin, nullptr).c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MAX_X, number(caps.wXmax, nullptr).c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MIN_Y, number(caps.wYmin, nullptr).c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MAX_Y, number(caps.wYmax, nullptr).c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MIN_POLL, number(caps.wPeriodMin, "ms").c_str(), 1);
            AddInspectItemIdText(kInputCategory, true, IDS_MAX_POLL, number(caps.wPeriodMax, "ms").c_str(), 1);
            AddInspectBlankLines(kInputCategory, false, 1);
        }
    }
    AddInspectBlankLines(kInputCategory, false, 1);
}
