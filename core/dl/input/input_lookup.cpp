/*
 * Finds the names of the mouse, keyboard and game port, and the game port's base address, by
 * searching lists of installed devices. The name queries go through find_name, which builds a
 * HardwareResourceViewAgent; the agent picks a registry reader for the running Windows family. On
 * Windows 2000 and XP, ReadValue asks ReadDeviceKey whether a device matches the filter, then
 * takes over the texts left in display_, service_ and driver_. Those three fields are scratch
 * space, valid until the next ReadDeviceKey call.
 */
#include "input_lookup.h"

#include <cstring>
#include <new>
#include <string>

#include "dl_text.h"
#include "input_ids.h"
#include "platform/clock.h"

namespace inputdl {
namespace {

// Gives an empty string when the read fails or the type is not textual. Of a multi-string value
// the first string is returned, as the conversion stops at the first terminator.
std::string query_text(plat::HKey key, const char* name) {
    char buffer[256] = {};
    uint32_t size = sizeof buffer - 1, type = 0;
    if (plat::reg_query_value(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) != 0) return "";
    if (type != plat::kRegSz && type != plat::kRegMultiSz && type != plat::kRegExpandSz) return "";
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void set_text(char (&field)[kHrvTextSize], const std::string& text) {
    dlfw::copy_text(field, sizeof field, text.c_str());
}

}  // namespace

InputWin2KHardwareResourceViewer::InputWin2KHardwareResourceViewer(const char* classFilter) : filter_(classFilter) {
    // The walk has to start in this constructor body: during a base constructor the virtual
    // ReadValue would not reach this class. filter_ keeps the pointer, so the string must outlive
    // the viewer.
    WalkRegistry(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Enum");
}

bool InputWin2KHardwareResourceViewer::ReadDeviceKey(const char* keyPath) {
    display_[0] = service_[0] = driver_[0] = '\0';
    if (!filter_) return true;
    const std::string path = keyPath ? keyPath : "";
    // Resources are looked for below a device's Control key, and cutting the last component gives
    // the device's own key: ...\X\Y\Control becomes ...\X\Y. CurrentControlSet does not match, as
    // its backslash is followed by "Current".
    if (path.find("\\Control") == std::string::npos) return false;
    const std::string instance = path.substr(0, path.rfind('\\'));
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) return false;
    bool selected = false;
    if (std::strstr(filter_, "{4D36E")) {
        selected = query_text(key, "ClassGUID") == filter_;
        if (selected) {
            set_text(service_, query_text(key, "Service"));
            std::string display = query_text(key, "DeviceDesc");
            // Tests the field just filled, so service_ has to be set first. The service i8042prt
            // turns "Some mouse" into "Some mouse (PS/2)", and FindMouseName and FindKeyboardName
            // accept that suffix.
            if (std::strstr(service_, "8042")) display += " (PS/2)";
            set_text(display_, display);
            set_text(driver_, query_text(key, "Driver"));
        }
    } else {
        selected = query_text(key, "Service") == filter_;
        if (selected) {
            set_text(service_, query_text(key, "Service"));
            const std::string mfg = query_text(key, "Mfg"), friendly = query_text(key, "FriendlyName");
            // The maker goes in front unless the friendly name already holds it. An empty Mfg is
            // found in any string and so adds nothing.
            std::string display = friendly.find(mfg) == std::string::npos ? mfg + " " : "";
            display += friendly + query_text(key, "HardwareId");
            set_text(display_, display);
            set_text(driver_, query_text(key, "Driver"));
        }
    }
    plat::reg_close_key(key);
    return selected;
}

void InputWin2KHardwareResourceViewer::ReadValue(const char* keyPath, const char*, const uint8_t* data,
                                                 uint32_t length, uint32_t type) {
    // The type is tested first, so values of other types open no device key.
    if (type != hrv::kRegResourceListType || !ReadDeviceKey(keyPath)) return;
    auto* device = new (std::nothrow) HrvDevice;
    if (!device) return;
    std::memcpy(device->Name, display_, kHrvTextSize);
    std::memcpy(device->Description, display_, kHrvTextSize);
    std::memcpy(device->KeyName, service_, kHrvTextSize);
    std::memcpy(device->KeyPath, driver_, kHrvTextSize);
    const uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    // An unchanged count means the list did not take the device, so the pointer is not used again.
    if (Devices.GetCount() == before) return;
    hrv::DecodeResourceList(data, length, device->Resources, false);
}

HardwareResourceViewAgent::HardwareResourceViewAgent(QueryKind kind) {
    VHardwareResourceViewer probe;
    if (probe.IsWin2000() || probe.IsWinXP()) {
        const char* guid = kind == QueryKind::Mouse ? kMouseClassGuid
                         : kind == QueryKind::Keyboard ? kKeyboardClassGuid
                                                       : kMediaClassGuid;
        // The mouse class is read only after the system has had time to list
        // a mouse plugged in during start-up.
        if (kind == QueryKind::Mouse) plat::sleep_ms(kMouseViewerDelayMs);
        Viewer = new (std::nothrow) InputWin2KHardwareResourceViewer(guid);
    } else if (probe.IsWin9x()) {
        const char* filter = kind == QueryKind::Mouse ? "Mouse" : kind == QueryKind::Keyboard ? "Keyboard" : "MEDIA";
        Viewer = new (std::nothrow) Win95HardwareResourceViewer(filter);
    }
    // Covers an unknown Windows family and a failed allocation above. Viewer is therefore not null
    // once construction succeeds, which find_name relies on.
    if (!Viewer) Viewer = new VHardwareResourceViewer;
}

}  // namespace inputdl

namespace {

std::string module_word(const DiagnosticLibrary& library, uint32_t id) {
    char text[kInputTextSize] = {};
    library.LoadModuleString(id, text, sizeof text);
    return text;
}

// An empty word matches nothing. strstr alone would find it in any name, so a module string that
// came back empty would select every device.
bool contains(const char* name, const std::string& word) { return !word.empty() && std::strstr(name, word.c_str()); }

template <class Match>
void find_name(inputdl::QueryKind kind, char* result, Match match) {
    inputdl::HardwareResourceViewAgent agent(kind);
    TTypeList<HrvDevice*>& devices = agent.Viewer->Devices;
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const HrvDevice* d = *devices.At(i);
        // A break after the match would return the first device instead of the last. The name is
        // copied because the agent and its viewer go away on return.
        if (d && match(d->Name)) dlfw::copy_text(result, inputdl::kNameSize, d->Name);
    }
}

}  // namespace

void FindMouseName(const DiagnosticLibrary& library, char* result) {
    const std::string mouse = module_word(library, IDS_MOUSE), lower = module_word(library, IDS_MOUSE_WORD);
    find_name(inputdl::QueryKind::Mouse, result, [&](const char* name) {
        return contains(name, mouse) || contains(name, "PS/2") || contains(name, lower);
    });
}

void FindKeyboardName(const DiagnosticLibrary& library, char* result) {
    const std::string keyboard = module_word(library, IDS_KEYBOARD);
    find_name(inputdl::QueryKind::Keyboard, result, [&](const char* name) {
        const bool word = contains(name, keyboard) || contains(name, "PS/2") || contains(name, "ps/2") ||
                          contains(name, "keyboard") || contains(name, "Keyboard");
        // HID overrides the other words: "HID Keyboard Device" is refused, "Keyboard (PS/2)" is
        // accepted.
        return word && !contains(name, "HID");
    });
}

void FindGamePortName(const DiagnosticLibrary& library, char* result) {
    const std::string game = module_word(library, IDS_GAME), joy = module_word(library, IDS_JOY);
    find_name(inputdl::QueryKind::Media, result, [&](const char* name) {
        for (const char* w : {"Gameport", "Joystick", "JoyStick", "Game", "Joy"})
            if (contains(name, w)) return true;
        return contains(name, game) || contains(name, joy);
    });
}

uint16_t FindGamePortBase(const DiagnosticLibrary& library) {
    VHardwareResourceViewer probe;
    if (!probe.IsWin9x()) return 0;
    Win95HardwareResourceViewer viewer("MEDIA");
    const std::string gamePort = module_word(library, IDS_GAME_PORT);
    for (uint32_t i = 0; i < viewer.Devices.GetCount(); ++i) {
        const HrvDevice* d = *viewer.Devices.At(i);
        if (!d || !contains(d->Name, gamePort)) continue;
        for (uint32_t r = 0; r < d->Resources.GetCount(); ++r) {
            const HrvResource* res = *d->Resources.At(r);
            // A matching device without a port range does not end the search; the next device is
            // tried.
            if (res && res->Type == HrvResource::kPort) return static_cast<uint16_t>(res->Start);
        }
    }
    return 0;
}
