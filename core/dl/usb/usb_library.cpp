/*
 * Finds the machine's USB controllers, floppy drives and Bluetooth radios and registers a device
 * with its tests for each. Identify sets the order: controllers come first, since
 * RegisterController walks each one's ports and writes what it finds to the settings file.
 * AddFloppies and AddRadios then read that file, and the radios held in state_, to decide what to
 * add. On Windows 2000 the controllers are sought by interface and then by name, with registered_
 * keeping a controller from being added twice.
 */
#include "usb_library.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices.h"
#include "platform/profile.h"
#include "usb_device.h"
#include "usb_host_controller.h"
#include "usb_roster.h"
#include "usb_tree.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kParameterUnits = 16;
constexpr int kInterfaceMembers = 16;

bool is_windows_2000() { return IsWindowsVersion(ZVX_WIN_NT5) && !IsWindowsVersion(ZVX_WIN_NT51); }
// The match is case-sensitive: "USB Enhanced Host Controller" counts as high speed, "enhanced" in
// small letters does not.
bool has_high_speed_name(const std::string& d) {
    return d.find("Enhanced") != std::string::npos || d.find("EHCI") != std::string::npos;
}

}  // namespace

USBDiagnosticLibrary::USBDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParameterUnits), state_(*this) {}

bool USBDiagnosticLibrary::Identify() {
    // The area is locked just when the base step succeeded. Past this line there is no early
    // return, so the unlock at the end is reached; keep it so when adding steps.
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    const std::string settings = UsbState::SettingsFile();
    // In the Windows profile convention a null key deletes the whole section, which clears the
    // General entries of an earlier run before this one writes its own.
    plat::profile_write_string("General", nullptr, nullptr, settings.c_str());
    state_.BeginCount();
    bool result = true;
    if (IsWindowsVersion(ZVX_WIN_NT5)) result = FindControllersByInterface() && result;
    // Must follow the search by interface, which fills the set of indexes that this one skips.
    if (IsWindowsVersion(ZVX_WIN_95 | ZVX_WIN_98_ME) || is_windows_2000()) result = FindControllersByName() && result;
    result = AddFloppies() && result;
    // Radios and the speed file have no say in the result.
    AddRadios();
    CopySpeedFile();
    UnlockTestParameterArea();
    return result;
}

void USBDiagnosticLibrary::AddRootNode() {
    // Called for every controller, but the group node is made for the first alone, so a machine
    // without controllers gets none from here.
    if (!rootPending_) return;
    rootIndex_ = AddGroupNode(kUsbCategory, AddModuleMessage(IDS_USB_DEVICES, nullptr));
    plat::profile_write_string("General", "Parent", std::to_string(rootIndex_).c_str(), UsbState::SettingsFile().c_str());
    rootPending_ = false;
}

bool USBDiagnosticLibrary::FindControllersByInterface() {
    USBHostController probe;
    bool result = true;
    for (int i = 0; i < kInterfaceMembers; ++i) {
        const plat::Handle h = probe.OpenByInterface(static_cast<uint8_t>(i));
        // Members may have gaps, so all 16 are tried; the search by name stops at the first number
        // that does not open.
        if (h == plat::kInvalidHandle) continue;
        probe.Attach(h, static_cast<uint8_t>(i));
        std::string description = probe.GetControllerDescription();
        probe.Close();
        if (description.empty()) description = Text(IDS_USB_STANDARD_CONTROLLER);
        // The probe's handle was closed once the description was read, so the walk needs one of
        // its own.
        const plat::Handle walk = probe.OpenByInterface(static_cast<uint8_t>(i));
        result = RegisterController(walk, static_cast<uint8_t>(i), description, true) && result;
    }
    return result;
}

bool USBDiagnosticLibrary::FindControllersByName() {
    USBHostController probe;
    bool result = true;
    for (uint8_t n = 0;; ++n) {
        const plat::Handle h = probe.Open(n);
        if (h == plat::kInvalidHandle) break;
        // Windows 2000 reaches its controllers both ways: each is one device.
        if (registered_.count(n)) {
            // This handle was not attached to the probe, whose Close would otherwise release it.
            plat::device_close(h);
            continue;
        }
        probe.Attach(h, n);
        // Windows 95 is not asked for a description and gets the standard text.
        std::string description = IsWindowsVersion(ZVX_WIN_95) ? "" : probe.GetControllerDescription();
        probe.Close();
        if (description.empty()) description = Text(IDS_USB_STANDARD_CONTROLLER);
        result = RegisterController(probe.Open(n), n, description, false) && result;
    }
    return result;
}

bool USBDiagnosticLibrary::RegisterController(plat::Handle handle, uint8_t index, const std::string& description,
                                              bool byInterface) {
    AddRootNode();
    highSpeed_ = byInterface && has_high_speed_name(description);
    // By interface the number follows the member: members 0 and 2 become controllers 1 and 3. By
    // name it is one more than the controllers counted so far.
    const unsigned number = byInterface ? index + 1u : state_.GetControllerCount() + 1u;
    const std::string title = Text(highSpeed_ ? IDS_USB_CONTROLLER_20 : IDS_USB_CONTROLLER) + std::to_string(number);
    const std::string keyword = Text(IDS_USB_KEYWORD) + std::to_string(number);
    const int32_t id = GetNextDeviceId();
    // No walk will use the handle on this path, so it is closed here before returning.
    if (id < 0) {
        // Out of device ids: skipped by interface, a failed step by name.
        plat::device_close(handle);
        return byInterface;
    }
    auto* device = new HostControllerDevice(title.c_str(), description.c_str(), keyword.c_str(), id, this, rootIndex_,
                                            state_, kUsbControllerTests);
    SetDevice(device, id);
    registered_.insert(index);
    // Has to come before the next call, which by interface writes the new count: 1 for the first
    // controller.
    state_.AddController();
    SaveCfgVerificationItemEx(Text(highSpeed_ ? IDS_USB_SECTION_20 : IDS_USB_KEYWORD).c_str(),
                              Text(IDS_USB_CONTROLLER_NUMBER).c_str(),
                              std::to_string(byInterface ? state_.GetControllerCount() : index + 1u).c_str());
    device->SetController(description.c_str(), index);

    UsbTree tree(state_, UsbTree::kIdentify);
    const bool walked = tree.Walk(handle, index);
    // The floppy and radio searches read this file later, so it must be written during
    // registration.
    tree.WriteSettings(UsbState::SettingsFile());
    // Taken from the walk's first record, whereas highSpeed_ comes from the description. The two
    // can differ, and each picks the section for its own entries.
    const bool usb2 = tree.Controller().GetRecordCount() && tree.Controller().GetRecord(0).HubKind == 2;
    const unsigned tally = state_.AddPorts(usb2, tree.CountPorts());
    SaveCfgVerificationItemEx(usb2 ? Text(IDS_USB_SECTION_20).c_str() : "USB", Text(IDS_USB_NUMBER_OF_PORTS).c_str(),
                              std::to_string(tally).c_str());
    // A controller that could not be walked stays registered and gets its tests, but has no
    // inventory or outline below it.
    if (walked && IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_98_ME)) {
        tree.AddInventory(description.c_str());
        tree.AddOutline(device->GetRecordIndex());
    }
    highSpeed_ = false;
    return device->Identify();
}

// Returns a free keyword and, through number, the figure at its end. If the text were "DRIVE1",
// the stem would be "DRIVE", and a keyword of "DRIVE2" would give 2, which the caller puts in the
// title.
std::string USBDiagnosticLibrary::NextKeyword(uint32_t keywordId, int* number) const {
    std::string stem = Text(keywordId);
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    const std::string keyword = NumberedKeyword(stem.c_str(), 1);
    *number = std::atoi(keyword.c_str() + stem.size());
    return keyword;
}

// The floppy the settings name and the one a port's description names each
// get a keyword and title of their own, or they would share one section of
// VN_REM.INI and a remote list could name only the first.
bool USBDiagnosticLibrary::AddFloppies() {
    const std::string settings = UsbState::SettingsFile();
    auto add = [&] {
        const int32_t id = GetNextDeviceId();
        // Running out of device ids fails the floppy step, while AddRadios passes over it
        // silently.
        if (id < 0) return false;
        int number = 0;
        const std::string keyword = NextKeyword(IDS_USB_FLOPPY_KEYWORD, &number);
        const std::string title = Text(IDS_USB_FLOPPY) + std::to_string(number);
        auto* floppy = new USBFloppy(title.c_str(), Text(IDS_USB_FLOPPY_DESCRIPTION).c_str(), keyword.c_str(), id, this,
                                     rootIndex_, state_, kUsbFloppyTests);
        SetDevice(floppy, id);
        return floppy->Identify();
    };
    bool result = true;
    if (plat::profile_get_int("General", "Floppy", 0, settings.c_str()) != 0) result = add();
    // Stops at the first description that matches, so at most two floppies are added: this one and
    // the one set under General.
    for (int n = 1; n <= kUsbPortRecords; ++n) {
        char key[32], text[kDLNameSize];
        std::snprintf(key, sizeof key, "Description%d", n);
        // A missing entry reads as "0", which neither search word matches.
        plat::profile_get_string("Ports", key, "0", text, sizeof text, settings.c_str());
        if (std::strstr(text, "Floppy") || std::strstr(text, "FDD")) return add() && result;
    }
    return result;
}

// Radios recorded in state_ take precedence; the port descriptions in the settings are searched
// just when there are none.
void USBDiagnosticLibrary::AddRadios() {
    auto add = [&](const char* text) {
        const int32_t id = GetNextDeviceId();
        if (id < 0) return;
        int number = 0;
        const std::string keyword = NextKeyword(IDS_USB_BT_KEYWORD, &number);
        const std::string title = Text(IDS_USB_BLUETOOTH) + " " + std::to_string(number);
        auto* radio = new BluetoothDevice(title.c_str(), text, keyword.c_str(), id, this, rootIndex_, state_,
                                          kUsbBluetoothTests);
        SetDevice(radio, id);
        radio->Identify();
        AddInspectItemTexts(kUsbCategory, false, "Bluetooth Device", text, 0);
        AddInspectBlankLines(kUsbCategory, false, 1);
    };
    bool any = false;
    for (int i = 0; i < kUsbPortRecords; ++i) {
        const UsbPortRecordOfRadio& r = state_.Radio(i);
        if (!r.inUse) continue;
        // Set before add, so a recorded radio that gets no device id still rules out the search of
        // the settings.
        any = true;
        add(r.description);
    }
    if (any) return;
    const std::string settings = UsbState::SettingsFile(), bluetooth = Text(IDS_USB_BLUETOOTH);
    for (int n = 1; n <= kUsbPortRecords; ++n) {
        char key[32], text[kDLNameSize];
        std::snprintf(key, sizeof key, "Description%d", n);
        plat::profile_get_string("Ports", key, "0", text, sizeof text, settings.c_str());
        if (!std::strstr(text, bluetooth.c_str())) continue;
        add(text);
        // Written for a radio found through the settings, even if add had no device id left for
        // it.
        SaveCfgVerificationItemEx("USB", Text(IDS_USB_BT_DEVICE).c_str(), text);
    }
}

void USBDiagnosticLibrary::CopySpeedFile() {
    std::string text;
    // Without a readable speed file no verification item is saved, and Identify carries on.
    if (UsbState::ReadSpeedFile(&text))
        SaveCfgVerificationItemEx(Text(IDS_USB_SECTION_20).c_str(), Text(IDS_USB_SPEED_ITEM).c_str(), text.c_str());
}
