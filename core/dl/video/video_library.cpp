/*
 * Finds the machine's graphics hardware, records it and creates the devices that carry the video
 * tests. Identify refuses a 16-colour display, fills the display keys and, with the parameter area
 * locked, runs DiscoverDisplayHardware, which follows a separate sequence for Windows 9x, NT 4 and
 * Windows 2000 or later. Its steps read the registry, PCI configuration space and drivers, then
 * save verification items and add inspection rows. Controllers pass through CreateDevice, which
 * hands each device the library's shared state_; the display enumerations fill that same state.
 */
#include "video_library.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

#include "ntpci.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_inventory.h"
#include "video_rom.h"
#include "video_roster.h"
#include "video_vxd.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kIdentifyStatus = 4;
constexpr uint32_t kHklm = plat::kHkeyLocalMachine;
constexpr const char* kEnumDisplay = "SYSTEM\\ControlSet001\\Enum\\Display";
constexpr const char* kMonitorClass = "SYSTEM\\ControlSet001\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}";
// Limits the walk over the display key for the monitor names, the EDID blocks and the AIM card
// alike, so that the three look at the same entries.
constexpr uint32_t kDisplaySubkeysWalked = 20;
constexpr uint32_t kMaxEdidBlocks = 14;
constexpr uint32_t kMaxDevicePaths = 50;
constexpr uint32_t kMaxSetupDevices = 8;
constexpr uint32_t kMachinePrefix = 18;  // "\Registry\Machine\"
constexpr bool kNoDetail = false;

// The pattern must hold exactly one conversion that takes an int. Results longer than 95
// characters are cut.
std::string format(const char* f, int n) {
    char text[96];
    std::snprintf(text, sizeof text, f, n);
    return text;
}

bool begins_caseless(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// --- registry walks -----------------------------------------------------------
std::vector<std::string> subkeys(uint32_t root, const std::string& path, uint32_t limit = 0xFFFFFFFFu) {
    // A key that cannot be opened gives an empty list, so callers can loop over the result without
    // a check of their own.
    std::vector<std::string> out;
    plat::HKey k = 0;
    if (plat::reg_open_key(root, path.c_str(), &k) != 0) return out;
    for (uint32_t i = 0; i < limit; ++i) {
        char name[plat::kRegMaxKeyNameLen + 1];
        // The length goes in as the buffer size and comes back as the name's length, so it has to
        // be set anew for each subkey.
        uint32_t length = sizeof name;
        if (plat::reg_enum_key(k, i, name, &length) != 0) break;
        out.emplace_back(name, length);
    }
    plat::reg_close_key(k);
    return out;
}

// One registry value with its bytes as stored; sz_text, wide_text, any_text and dword_of turn them
// into something usable.
struct Value {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Every value of the key in order; false when the key cannot be opened.
bool values(uint32_t root, const std::string& path, std::vector<Value>* out) {
    plat::HKey k = 0;
    if (plat::reg_open_key(root, path.c_str(), &k) != 0) return false;
    for (uint32_t i = 0;; ++i) {
        char name[1024];
        uint32_t nameLength = sizeof name, size = 0, type = 0;
        // The first call passes no buffer and only learns the size and type; the second fetches
        // the data.
        if (plat::reg_enum_value(k, i, name, &nameLength, &type, nullptr, &size) != 0) break;
        Value v;
        v.name.assign(name, nameLength);
        v.type = type;
        v.data.resize(size);
        // The first call replaced the buffer size with the name's length, so it is restored before
        // the second call.
        nameLength = sizeof name;
        // An empty value needs no second call. If the fetch fails the walk stops, but the values
        // collected so far are kept and the result is still true.
        if (size && plat::reg_enum_value(k, i, name, &nameLength, &type, v.data.data(), &size) != 0) break;
        v.data.resize(size);
        out->push_back(std::move(v));
    }
    plat::reg_close_key(k);
    return true;
}

// Registry strings may or may not be stored with their terminator, so the text ends at the first
// zero byte or, without one, at the end of the data.
std::string sz_text(const std::vector<uint8_t>& data) {
    std::string s(data.begin(), data.end());
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// A miniport's UTF-16 text in the system's code page.
std::string wide_text(const std::vector<uint8_t>& data) {
    std::string s;
    // Takes two bytes at a time, low byte first, and ignores an odd byte at the end. 41 00 42 00
    // 00 00 gives "AB"; a character above FFh becomes a question mark.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const unsigned c = data[i] | data[i + 1] << 8;
        if (!c) break;
        s += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return s;
}

// A value's text whatever its type ("any type" in the driver keys).
std::string any_text(const Value& v) { return v.type == plat::kRegBinary ? wide_text(v.data) : sz_text(v.data); }

// Data shorter than four bytes fills the low end and leaves the rest zero, so a truncated value is
// never read past its end. The bytes 00 00 00 02 give 2000000h, which MemorySizeText calls 32
// megabytes.
uint32_t dword_of(const std::vector<uint8_t>& data) {
    uint32_t v = 0;
    std::memcpy(&v, data.data(), data.size() < 4 ? data.size() : 4);
    return v;
}

// --- the set-up data of display-class devices -----------------------------------
struct SetupDevice {
    // The location has the "PCI bus 1, device 0, function 0" form that ParsePciLocation takes
    // apart, so the wording here and there must agree.
    std::string className, description, location;
};

// Holds one entry, built from the active display backend's adapter, or none when no adapter is
// present.
std::vector<SetupDevice> display_class_devices() {
    std::vector<SetupDevice> out;
    const plat::DisplayAdapter a = plat::display().adapter();
    if (!a.present) return out;
    char location[96];
    std::snprintf(location, sizeof location, "PCI bus %u, device %u, function %u", a.bus, a.dev, a.fn);
    out.push_back({"Display", a.description, location});
    return out;
}

// A display with a current mode counts even when the backend reports no adapter.
bool has_graphics_device() {
    plat::DisplayBackend& d = plat::display();
    return d.adapter().present || d.current().width != 0;
}

// Controllers are numbered from 1 here, so the first one's section is "Video 1".
void save_cfg(int n, const char* key, const std::string& value) {
    SaveCfgVerificationItemEx(format("Video %d", n).c_str(), key, value.c_str());
}

// The first capability of that id from the pointer at 34h; 0 when none.
uint8_t find_capability(uint16_t location, uint8_t id, int limit) {
    uint8_t at = 0;
    if (Zvx_PCIReadByte(location, 0x34, &at) != 0) return 0;
    // Each capability holds its id in the first byte and the offset of the next in the second,
    // with 0 ending the chain. The limit stops a chain that loops back on itself, and any failed
    // read counts as not found.
    for (int i = 0; at && i < limit; ++i) {
        uint8_t cap = 0, next = 0;
        if (Zvx_PCIReadByte(location, at, &cap) != 0) return 0;
        if (cap == id) return at;
        if (Zvx_PCIReadByte(location, static_cast<uint16_t>(at + 1), &next) != 0) return 0;
        at = next;
    }
    return 0;
}

// The optional flag lets a caller tell a failed read from a register that really holds 0.
uint16_t read_word(uint16_t location, uint16_t reg, bool* ok = nullptr) {
    uint16_t v = 0;
    const bool read = Zvx_PCIReadWord(location, reg, &v) == 0;
    if (ok) *ok = read;
    return v;
}

}  // namespace

VideoDiagnosticLibrary::VideoDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kVideoParameterAreaUnits) {
    const plat::OsVersion v = plat::os_version();
    platformId_ = v.platform_id;
    majorVersion_ = v.major;
    minorVersion_ = v.minor;
    // Only on NT is PCI reached through a driver. Elsewhere ntPci_ stays null, and the code that
    // uses it tests for that. The service is prepared before the object that talks to it is made.
    if (GetWindowsVersion() == 2) {
        // The PCI BIOS driver is outside the suite; an administrator's run
        // installs its service, as for the other drivers.
        PrepareDriver("VsldiagDevice", "Vsldiag PCI BIOS Device", kNtPciDevice);
        ntPci_ = std::make_unique<NTPCI>();
    }
}

VideoDiagnosticLibrary::~VideoDiagnosticLibrary() = default;

bool VideoDiagnosticLibrary::Initialize() { return DiagnosticLibrary::Initialize(); }

bool VideoDiagnosticLibrary::Identify() {
    const plat::Hdc dc = plat::create_dc("Display");
    const int32_t bits = plat::get_device_caps(dc, plat::kBitsPixel);
    const int32_t planes = plat::get_device_caps(dc, plat::kPlanes);
    plat::delete_dc(dc);
    // Four bits in one plane and one bit in four planes both make 16 colours. The refusal comes
    // before any discovery, and the flag lets AmendIdentifyFailure explain it.
    sixteenColours_ = bits * planes == 4;
    if (sixteenColours_) return false;

    bool result = DiagnosticLibrary::Identify();
    // The drivers' keys that discovery reads, from the active machine's display.
    plat::fill_display_keys();
    result = LockTestParameterArea() && result;
    if (result) {
        DiscoverDisplayHardware(1);
        UnlockTestParameterArea();
    }
    return result;
}

// Does nothing unless Identify refused a 16-colour display. Otherwise it puts the refusal in front
// of the message already in the reply; the old text must be read through its handle before the
// handle is replaced.
void VideoDiagnosticLibrary::AmendIdentifyFailure(DLReply* reply) {
    if (!sixteenColours_ || !reply) return;
    char refusal[128];
    LoadModuleString(kStrSixteenColours, refusal, sizeof refusal);
    char text[512];
    std::snprintf(text, sizeof text, "%s %s", refusal, GetMsgEx(static_cast<MessageHandle>(reply->message)));
    reply->status = kIdentifyStatus;
    reply->message = static_cast<int32_t>(AddMsgEx(text));
}

int VideoDiagnosticLibrary::DiscoverDisplayHardware(int argument) {
    // A machine without a graphics device has no graphics system to list, no
    // controller to test and no display for DirectDraw to open.
    const bool graphics = has_graphics_device();
    // The version argument is a set of bits: 8 and 4 stand for the 9x family, 2 for NT 4 and 1 for
    // Windows 2000 and later. One branch runs at most, and none without a graphics device.
    if (graphics && IsWindowsVersion(0x8 | 0x4)) {
        FindController9x(1);
        FindMonitor9x();
        ReadMonitorEdid();
        AddVideoBiosVersion();
        AddVideoMemorySize();
        SaveBusSpeeds();
        AddPciInformation(1);
        SaveAimmBoardByte();
    } else if (graphics && IsWindowsVersion(0x2)) {
        const int count = CountVideoControllersNt4();
        for (int n = 1; n <= count; ++n) {
            FindControllerNt4(n);
            if (GetTestingInterface()) AddPciInformation(n);
        }
        // With no controller counted, this call still writes the empty "Video 1" entries and the
        // heading.
        if (count == 0) FindControllerNt4(1);
        SaveBusSpeeds();
    } else if (graphics && IsWindowsVersion(0x1)) {
        // The tuner search comes last and uses the key names of this family; the NT 4 path makes
        // its own search from AddPciInformation.
        ReadMonitorEdid();
        FindControllersNt5(1);
        SaveBusSpeeds();
        EnumerateDisplayDevices();
        EnumerateDirectDrawDevices();
        FindTvTuner(true);
    }
    // Starts at 0 so that a non-zero location after the search means the card was found. This
    // search runs on every family, with or without a graphics device.
    uint16_t location = 0;
    Zvx_PCIUnitSearch(0x109E, 0x036E, 0, &location);
    if (location) SaveCfgVerificationItemEx("Haupppauge WinTV Multimedia card", "Model", "Win TV Model 754");
    return argument;
}

// Returns null when no device id is left. The device is registered under its id before Identify
// adds its tests, and Identify is skipped when DirectDraw did not load. Such a device is still
// returned, so a caller that needs a working one must ask IsPresent.
VideoDevice* VideoDiagnosticLibrary::CreateDevice(const char* description, const char* keyword) {
    const int32_t id = GetNextDeviceId();
    if (id < 0) return nullptr;
    char title[128];
    LoadModuleString(kStrGraphicsController, title, sizeof title);
    auto* device = new VideoDevice(title, description, keyword, id, this, -1, state_, kVideoTests);
    if (!device) return nullptr;
    SetDevice(device, id);
    if (device->IsPresent()) device->Identify();
    return device;
}


// --- registry value -----------------------------------------------------------------
int VideoDiagnosticLibrary::ReadRegistryValue(uint32_t root, const char* key, const char* valueName,
                                              std::vector<uint8_t>* out) {
    // Cleared first so that a result of 0 always leaves the output empty. Value names are compared
    // without regard to case.
    out->clear();
    std::vector<Value> all;
    if (!values(root, key, &all)) return 0;
    for (const Value& v : all) {
        if (strcasecmp(v.name.c_str(), valueName) != 0) continue;
        switch (v.type) {
        case plat::kRegSz:
        case plat::kRegExpandSz: {
            const std::string text = sz_text(v.data);
            out->assign(text.begin(), text.end());
            // Text is cut at its first zero byte and then given exactly one terminator, whether or
            // not the registry stored one. Binary and multi-string data are passed on unchanged.
            out->push_back(0);
            return 1;
        }
        case plat::kRegBinary:
        case plat::kRegMultiSz: *out = v.data; return 1;
        // Other types, numbers included, are reported as if the value were missing.
        default: return 0;
        }
    }
    return 0;  // a missing value reads as missing, never as another value
}

// --- Windows 9x -----------------------------------------------------------------------
void VideoDiagnosticLibrary::FindController9x(int n) {
    // The dynamic data lists the devices in use, and each entry's HardWareKey names its record
    // under Enum. The walk joins the two and stops at the first record whose class begins with
    // DISPLAY, so one controller at most is created.
    for (const std::string& entry : subkeys(plat::kHkeyDynData, "Config Manager\\Enum")) {
        char hardware[256], cls[64], desc[256];
        const std::string key = "Config Manager\\Enum\\" + entry;
        if (!GetRegistryStringEx(plat::kHkeyDynData, key.c_str(), "HardWareKey", hardware, sizeof hardware)) continue;
        const std::string enumKey = std::string("Enum\\") + hardware;
        if (!GetRegistryStringEx(kHklm, enumKey.c_str(), "Class", cls, sizeof cls)) continue;
        if (!begins_caseless(cls, "DISPLAY")) continue;
        // A missing description does not disqualify the controller; it is listed and created with
        // an empty name.
        if (!GetRegistryStringEx(kHklm, enumKey.c_str(), "DeviceDesc", desc, sizeof desc)) desc[0] = '\0';
        save_cfg(n, "Type", desc);
        AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrPrimaryController, desc, 0);
        CreateDevice(desc, format("VIDEO%d", n).c_str());
        return;
    }
}

void VideoDiagnosticLibrary::FindMonitor9x() {
    for (const std::string& entry : subkeys(plat::kHkeyDynData, "Config Manager\\Enum")) {
        char hardware[256], desc[256];
        const std::string key = "Config Manager\\Enum\\" + entry;
        if (!GetRegistryStringEx(plat::kHkeyDynData, key.c_str(), "HardWareKey", hardware, sizeof hardware)) continue;
        // The hardware key itself begins with the enumerator's name, so monitors are told apart
        // here without reading a class. Whether one is found, found without a description or not
        // found, exactly one row is added.
        if (!begins_caseless(hardware, "Monitor")) continue;
        const std::string enumKey = std::string("Enum\\") + hardware;
        if (GetRegistryStringEx(kHklm, enumKey.c_str(), "DeviceDesc", desc, sizeof desc))
            AddInspectItemIdText(kMonitorMask, kNoDetail, kStrPrimaryMonitor, desc, 0);
        else
            AddInspectItemIds(kMonitorMask, kNoDetail, kStrPrimaryMonitor, kStrUnknown, 0);
        return;
    }
    AddInspectItemIds(kMonitorMask, kNoDetail, kStrPrimaryMonitor, kStrUnknown, 0);
}

// --- Windows NT 4 -----------------------------------------------------------------------
int VideoDiagnosticLibrary::CountVideoControllersNt4() {
    int count = 0;
    for (const std::string& driver : subkeys(kHklm, "HARDWARE\\RESOURCEMAP\\VIDEO")) {
        if (begins_caseless(driver, "VgaSave")) continue;
        std::vector<Value> all;
        if (!values(kHklm, "HARDWARE\\RESOURCEMAP\\VIDEO\\" + driver, &all)) break;
        // The count is also the next index expected. The name \Device\Video0.Raw, 18 characters
        // long, raises it to 1, and from then on only \Device\Video1.Raw matches. The comparison
        // stops after 18 characters, so longer names with the same beginning count as well.
        for (const Value& v : all)
            if (v.name.compare(0, 18, format("\\Device\\Video%d.Raw", count).substr(0, 18)) == 0) ++count;
    }
    return count;
}

// Saves empty entries and adds the section's heading. The finders save what they discover under
// the same names, so this has to run before them. AdapterType is asked for only by the Windows
// 2000 path.
void VideoDiagnosticLibrary::WriteControllerKeys(int n, bool adapterType) {
    for (const char* key : {"Type", "Size", "CrtlID", "BoardID", "ChipType", "DacType"}) save_cfg(n, key, "");
    if (adapterType) save_cfg(n, "AdapterType", "");
    SaveCfgVerificationItemEx(format("Video %d", n).c_str(), "Firmware", nullptr);
    char heading[96];
    LoadModuleString(kStrGraphicsSystem, heading, sizeof heading);
    AddInspectHeadingText(kGraphicsMask, kNoDetail, (std::string(heading) + format(" %d", n)).c_str(), 0);
    AddInspectBlankLines(kGraphicsMask, kNoDetail, 1);
}

int VideoDiagnosticLibrary::FindControllerNt4(int n) {
    WriteControllerKeys(n, false);
    bool found = false;
    // Controllers count from 1 and the system's video devices from 0: controller 1 looks for
    // \Device\Video0.Raw here and reads the service's Device0 key below.
    const std::string wanted = format("\\Device\\Video%d.Raw", n - 1).substr(0, 18);
    for (const std::string& driver : subkeys(kHklm, "HARDWARE\\RESOURCEMAP\\VIDEO")) {
        if (begins_caseless(driver, "VgaSave")) continue;
        std::vector<Value> map;
        if (!values(kHklm, "HARDWARE\\RESOURCEMAP\\VIDEO\\" + driver, &map)) break;
        bool listed = false;
        // The driver is taken as soon as its resource map names the wanted device, and the walk
        // ends after that driver, so one call handles one adapter.
        for (const Value& v : map) listed = listed || v.name.compare(0, 18, wanted) == 0;
        if (!listed) continue;
        std::vector<Value> info;
        // The driver's name in the resource map is also the name of its service, whose numbered
        // device key holds the HardwareInformation values.
        values(kHklm, "SYSTEM\\CurrentControlSet\\Services\\" + driver + format("\\Device%d", n - 1), &info);
        for (const Value& v : info) {
            const bool binary = v.type == plat::kRegBinary;
            if (binary && !strcasecmp(v.name.c_str(), "HardwareInformation.ChipType")) {
                const std::string chip = wide_text(v.data);
                save_cfg(n, "ChipType", chip);
                AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrChipType, chip.c_str(), 0);
                // The chip type decides the result and creates the device. The other values only
                // add entries, so an adapter without a chip type gets its rows but no device, and
                // the function returns 0.
                found = true;
                CreateDevice(chip.c_str(), format("VIDEO%d", n).c_str());
            } else if (!strcasecmp(v.name.c_str(), "HardwareInformation.BiosString")) {
                // This value is accepted in any type, so any_text decodes binary data as UTF-16
                // and the rest as plain text.
                const std::string bios = any_text(v);
                save_cfg(n, "Firmware", bios);
                AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrBiosString, bios.c_str(), 0);
            } else if (binary && !strcasecmp(v.name.c_str(), "HardwareInformation.AdapterString")) {
                const std::string text = wide_text(v.data);
                save_cfg(n, "Type", text);
                AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrAdapterString, text.c_str(), 0);
            } else if (binary && !strcasecmp(v.name.c_str(), "HardwareInformation.DacType")) {
                const std::string text = wide_text(v.data);
                save_cfg(n, "DacType", text);
                AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrDacType, text.c_str(), 0);
            } else if (binary && !strcasecmp(v.name.c_str(), "HardwareInformation.MemorySize")) {
                const char* text = MemorySizeText(dword_of(v.data), false);
                save_cfg(n, "Size", text);
                AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrMemory, text, 0);
            }
        }
        break;
    }
    AddInspectBlankLines(kGraphicsMask, kNoDetail, 1);
    return found ? 1 : 0;
}

// --- Windows 2000 and XP ---------------------------------------------------------------------
int VideoDiagnosticLibrary::FindControllersNt5(int) {
    WriteControllerKeys(1, true);

    std::vector<std::string> setupDescriptions;
    // Collects the descriptions from the set-up data, which can later confirm an adapter whose
    // driver key lacks the usual evidence.
    for (const SetupDevice& d : display_class_devices()) {
        if (setupDescriptions.size() >= kMaxSetupDevices) break;
        char displayClass[32];
        LoadModuleString(kStrDisplayClass, displayClass, sizeof displayClass);
        if (d.className == displayClass) setupDescriptions.push_back(d.description);
    }

    std::vector<std::string> paths;
    std::vector<Value> map;
    values(kHklm, "HARDWARE\\DEVICEMAP\\VIDEO", &map);
    for (const Value& v : map) {
        // The device map pairs each video device with the registry path of its driver. The VGA
        // fallback, the mnmdd driver and the MaxObjectNumber entry, which is no path, are left
        // out.
        if (contains(v.name, "VgaCompatible") || contains(v.name, "MaxObjectNumber")) continue;
        const std::string data = sz_text(v.data);
        if (contains(data, "VgaSave") || contains(data, "mnmdd") || data.size() <= kMachinePrefix) continue;
        // Cutting off the 18-character prefix makes the path relative to the local machine root:
        // "\Registry\Machine\System\X" becomes "System\X". The length test above ensures that
        // something remains.
        if (paths.size() < kMaxDevicePaths) paths.push_back(data.substr(kMachinePrefix));
    }

    int accepted = 0;
    for (const std::string& path : paths) {
        std::vector<Value> info;
        if (!values(kHklm, path, &info)) continue;
        std::string chip, bios, adapter, dac, adapterType, size;
        // Evidence that this key belongs to a running adapter. The flags are made anew for each
        // path, so one adapter cannot vouch for another.
        bool biosSeen = false, crcSeen = false, debugSeen = false;
        for (const Value& v : info) {
            const char* name = v.name.c_str();
            const bool binary = v.type == plat::kRegBinary;
            if (binary && !strcasecmp(name, "HardwareInformation.ChipType")) chip = wide_text(v.data);
            else if (!strcasecmp(name, "HardwareInformation.BiosString")) {
                bios = any_text(v);
                biosSeen = true;
            } else if (!strcasecmp(name, "HardwareInformation.Crc32")) crcSeen = true;
            else if (!strcasecmp(name, "VideoDebugLevel")) debugSeen = true;
            else if (binary && !strcasecmp(name, "HardwareInformation.AdapterString")) adapter = wide_text(v.data);
            else if (binary && !strcasecmp(name, "HardwareInformation.DacType")) dac = wide_text(v.data);
            else if (v.type == plat::kRegSz && !strcasecmp(name, "Device Description")) {
                adapterType = sz_text(v.data);
                // A description that matches the set-up data stands in for both the BIOS text and
                // the checksum, provided a chip type has already been read from this key.
                for (const std::string& d : setupDescriptions)
                    if (d == adapterType && !chip.empty()) biosSeen = crcSeen = true;
            } else if (binary && !strcasecmp(name, "HardwareInformation.MemorySize"))
                size = MemorySizeText(dword_of(v.data), true);
        }
        // Minor version 0 is Windows 2000, where the checksum is required; later versions also
        // accept a debug level value.
        const bool checked = minorVersion_ == 0 ? crcSeen : (crcSeen || debugSeen);
        if (!biosSeen || !checked) continue;
        // Counted before the device is made, so an adapter whose device could not open DirectDraw
        // still uses up a number and still prevents the undetermined entry below.
        ++accepted;
        VideoDevice* device = CreateDevice(chip.c_str(), "VIDEO1");
        if (!device || !device->IsPresent()) continue;
        // One table keeps the saved keys and the inspection rows in step. Its texts are references
        // to the strings of this pass of the loop, so it must not outlive them.
        const struct {
            const char* key;
            const std::string& text;
            uint32_t label;
        } items[] = {{"ChipType", chip, kStrChipType}, {"Firmware", bios, kStrBiosString},
                     {"Type", adapter, kStrAdapterString}, {"DacType", dac, kStrDacType},
                     {"AdapterType", adapterType, kStrAdapterType}, {"Size", size, kStrMemory}};
        for (const auto& item : items) {
            save_cfg(accepted, item.key, item.text);
            AddInspectItemIdText(kGraphicsMask, kNoDetail, item.label, item.text.c_str(), 0);
        }
    }

    // Monitor names: the display instances with their driver's subkeys.
    bool monitor = false;
    for (const std::string& display : subkeys(kHklm, kEnumDisplay, kDisplaySubkeysWalked)) {
        const std::string displayKey = std::string(kEnumDisplay) + "\\" + display;
        for (const std::string& instance : subkeys(kHklm, displayKey)) {
            const std::string instanceKey = displayKey + "\\" + instance;
            // An instance is listed only when it has all three: a subkey containing "Cont", one
            // containing "Device" and one named exactly "LogConf". Each such instance gets a row,
            // even with an empty name.
            bool cont = false, device = false, logConf = false;
            for (const std::string& sub : subkeys(kHklm, instanceKey)) {
                cont = cont || contains(sub, "Cont");
                device = device || contains(sub, "Device");
                logConf = logConf || sub == "LogConf";
            }
            if (!cont || !device || !logConf) continue;
            char name[256];
            if (!GetRegistryStringEx(kHklm, instanceKey.c_str(), "DeviceDesc", name, sizeof name)) name[0] = '\0';
            AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrMonitorName, name, 0);
            monitor = true;
        }
    }
    // A fallback for when the display key gave no monitor. It tries the class entries 0000 to 0015
    // and stops after the first it accepts.
    for (int i = 0; !monitor && i <= 15; ++i) {
        char key[160], desc[256];
        std::snprintf(key, sizeof key, "%s\\%04d", kMonitorClass, i);
        std::vector<Value> all;
        if (!values(kHklm, key, &all)) continue;
        bool dpms = false, sz = false;
        for (const Value& v : all) {
            dpms = dpms || begins_caseless(v.name, "DPMS");
            if (!strcasecmp(v.name.c_str(), "DriverDesc") && v.type == plat::kRegSz) {
                std::snprintf(desc, sizeof desc, "%s", sz_text(v.data).c_str());
                sz = true;
            }
        }
        // desc is filled only when a text DriverDesc was seen, so the test of sz has to come
        // first. Entries with a DPMS value and generic televisions are passed over.
        if (!sz || dpms || begins_caseless(desc, "Generic Television")) continue;
        AddInspectItemIdText(kGraphicsMask, kNoDetail, kStrMonitorName, desc, 0);
        monitor = true;
    }

    // With no adapter accepted, one controller is still created under the undetermined text, so
    // that the tests have a device to belong to.
    if (!accepted) {
        char undetermined[96];
        LoadModuleString(kStrUndeterminedController, undetermined, sizeof undetermined);
        save_cfg(1, "Type", undetermined);
        AddInspectItemIds(kGraphicsMask, kNoDetail, kStrAdapterType, kStrUndeterminedController, 0);
        CreateDevice(undetermined, "VIDEO1");
    }
    AppendFactoryFiles();
    FindAimCard();
    AddInspectBlankLines(kGraphicsMask, kNoDetail, 1);
    return accepted ? 1 : 0;
}

void VideoDiagnosticLibrary::AppendFactoryFiles() {
    // A setting that is missing or empty falls back to the default directory.
    char factory[260];
    if (!GetSavedZVXItemEx("Video", "FactoryDirectory", factory, sizeof factory) || !factory[0])
        std::snprintf(factory, sizeof factory, "%s", "c:\\Diags");
    const std::string dir = factory;
    const std::string target = plat::map_path("c:\\winnt\\act_cfg.ini");
    // Always appends a full block: shorter input is padded with zeros and longer input is cut. An
    // EDID.ini of 100 bytes therefore adds 250, the last 150 of them zero. Because the file is
    // opened for appending, each run adds to what is there.
    auto append_block = [&](const char* bytes, size_t used, size_t block) {
        std::vector<char> out(block, '\0');
        std::memcpy(out.data(), bytes, used < block ? used : block);
        std::ofstream(target, std::ios::binary | std::ios::app).write(out.data(), static_cast<std::streamsize>(block));
    };
    {
        std::ifstream edid(plat::map_path(dir + "\\EDID.ini"), std::ios::binary);
        if (edid) {
            char bytes[250] = {};
            edid.read(bytes, sizeof bytes);
            append_block(bytes, static_cast<size_t>(edid.gcount()), sizeof bytes);
        }
    }
    std::ifstream log(plat::map_path(dir + "\\ADD.LOG"), std::ios::binary);
    if (!log) return;
    char bytes[512] = {};
    // Only the first 512 bytes of the log are searched; without a VendorID label in them nothing
    // is appended.
    log.read(bytes, sizeof bytes);
    const std::string head(bytes, static_cast<size_t>(log.gcount()));
    const size_t vendor = head.find("VendorID");
    if (vendor == std::string::npos) return;
    // substr throws when the start lies beyond the end, so a label near the end of the text gives
    // an empty piece instead.
    auto take = [&](size_t at, size_t count) { return at < head.size() ? head.substr(at, count) : std::string(); };
    // The values are taken from 20 characters after the start of each label. Nothing is inserted
    // between the two entries, so a line break there has to come from the 11 copied characters.
    std::string text = "[DVI]\nVendorID=" + take(vendor + 20, 11);
    const size_t device = head.find("DeviceID");
    if (device != std::string::npos) text += "DeviceID=" + take(device + 20, 6);
    append_block(text.data(), text.size(), 160);
}

// Looks for one of two display ids in the registry and saves the card unless bit 3 of byte C6h in
// the host bridge, class 060000h, is set. Without a bridge or a successful read the byte counts as
// 0, so the registry alone decides.
void VideoDiagnosticLibrary::FindAimCard() {
    uint16_t bridge = 0;
    uint8_t byte = 0;
    const bool found = Zvx_PCIClassCodeSearch(0x060000, 0, &bridge) == 0;
    if (!found || Zvx_PCIReadByte(bridge, 0xC6, &byte) != 0) byte = 0;
    for (const std::string& display : subkeys(kHklm, kEnumDisplay, kDisplaySubkeysWalked)) {
        if (display != "NA-389" && display != "SI-164") continue;
        const std::string displayKey = std::string(kEnumDisplay) + "\\" + display;
        for (const std::string& instance : subkeys(kHklm, displayKey)) {
            bool cont = false;
            for (const std::string& sub : subkeys(kHklm, displayKey + "\\" + instance)) cont = cont || contains(sub, "Cont");
            if (cont && !(byte & 0x08))
                SaveCfgVerificationItemEx("AIM Card", "Card", display == "NA-389" ? "AIM 3.0 NA-389" : "AIM 3.0 SI164");
        }
    }
}

// --- PCI information ---------------------------------------------------------------------------
void VideoDiagnosticLibrary::AddPciInformation(int n) {
    const bool nt = GetWindowsVersion() == 2;
    // Hides the two ways to search by class code: a direct call on 9x and the driver object on NT.
    // Without that object the search reports nothing found.
    auto search = [&](uint32_t classCode, uint8_t index, uint16_t* location) -> bool {
        if (!nt) return Zvx_PCIClassCodeSearch(classCode, index, location) == 0;
        return ntPci_ && ntPci_->FindClassCode(classCode, index, location) == 0;
    };
    const std::string section = format("Video %d", n);
    uint16_t vga = 0;
    // The search index counts from 0, so controller 1 is the first VGA-class device, class
    // 030000h.
    if (search(0x030000, static_cast<uint8_t>(n - 1), &vga)) {
        char heading[128];
        AddInspectBlankLines(kGraphicsMask, kDetailOnly, 1);
        AddInspectHeadingId(kGraphicsMask, kDetailOnly, kStrPciInformation, 0);
        LoadModuleString(kStrVgaSearch, heading, sizeof heading);
        AddInspectHeadingText(kGraphicsMask, kDetailOnly, (heading + format("(Index : %d)", n - 1)).c_str(), 0);
        // The four rows are listed whatever the reads return, while the saved ids depend on these
        // flags, so a failed device or subsystem read saves no id.
        bool deviceRead = false, subsystemRead = false;
        const uint16_t vendor = read_word(vga, 0), device = read_word(vga, 2, &deviceRead);
        const uint16_t subVendor = read_word(vga, 0x2C), subDevice = read_word(vga, 0x2E, &subsystemRead);
        const std::pair<uint32_t, uint16_t> rows[] = {
            {kStrPciVendor, vendor}, {kStrPciDevice, device}, {kStrPciSubVendor, subVendor}, {kStrPciSubDevice, subDevice}};
        for (const auto& [label, value] : rows)
            AddInspectItemIdText(kGraphicsMask, kDetailOnly, label, format("0x%04x", value).c_str(), 0);
        AddInspectBlankLines(kGraphicsMask, kDetailOnly, 1);
        char text[16];
        if (deviceRead) {
            // The vendor goes into the upper half: vendor 1234h and device 5678h are saved as
            // 0x12345678. BoardID is built in the same way from the subsystem words.
            std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(vendor << 16 | device));
            SaveCfgVerificationItemEx(section.c_str(), "CrtlID", text);
        }
        if (subsystemRead) {
            std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(subVendor << 16 | subDevice));
            SaveCfgVerificationItemEx(section.c_str(), "BoardID", text);
        }
    }
    // Class 038000h covers display controllers that are not VGA. All eight indexes are tried even
    // after a miss, and each one found is saved under the same four keys of this controller's
    // section.
    for (uint8_t index = 0; index < 8; ++index) {
        uint16_t other = 0;
        if (!search(0x038000, index, &other)) continue;
        const std::pair<const char*, uint16_t> keys[] = {{"OtherControllerClassVendorID", 0},
                                                         {"OtherControllerClassDeviceID", 2},
                                                         {"OtherControllerClassSubVendorID", 0x2C},
                                                         {"OtherControllerClassSubDeviceID", 0x2E}};
        for (const auto& [key, reg] : keys)
            SaveCfgVerificationItemEx(section.c_str(), key, format("0x%04x", read_word(other, reg)).c_str());
        AddInspectBlankLines(kGraphicsMask, kDetailOnly, 1);
    }
    if (nt) FindTvTuner(false);
}

// Needs the NT driver object and does nothing without it. The capture card shows up as two devices
// of vendor 109Eh, one for video and one for audio. Only the success of each search matters; the
// bus position it returns is not used.
void VideoDiagnosticLibrary::FindTvTuner(bool keysOfNt5) {
    if (!ntPci_) return;
    uint8_t bus = 0, dev = 0, fn = 0;
    const char* section = "Hauppauge Sound, video and game controller 1";
    if (ntPci_->FindDevice(0x036E, 0x109E, 0, &bus, &dev, &fn) == 0)
        SaveCfgVerificationItemEx(section, keysOfNt5 ? "video" : "Type", "Win/TV 878/9 VFW video controller");
    if (ntPci_->FindDevice(0x0878, 0x109E, 0, &bus, &dev, &fn) == 0)
        SaveCfgVerificationItemEx(section, keysOfNt5 ? "audio" : "Type", "Win/TV 878/9 VFW audio controller");
}

// --- monitors ------------------------------------------------------------------------------------
void VideoDiagnosticLibrary::ReadMonitorEdid() {
    std::vector<std::vector<uint8_t>> blocks;
    if (IsWindowsVersion(0x8 | 0x4)) {
        // The blocks are only asked for on this family.
        auto* table = static_cast<uint8_t*>(plat::low_alloc(15 * kEdidBlock));
        if (table) {
            std::memset(table, 0, 15 * kEdidBlock);
            // The driver is given a 32-bit address, which is why the table comes from low memory.
            // It must stay allocated until Control returns.
            const uint32_t address = plat::low_addr(table);
            uint32_t answer = 0;
            VideoVxd vesa("\\\\.\\VN_VESA.VXD");
            vesa.Control(3, &address, 4, &answer, 4);
            plat::low_free(table);
        }
        return;
    }
    for (const std::string& display : subkeys(kHklm, kEnumDisplay, kDisplaySubkeysWalked)) {
        const std::string displayKey = std::string(kEnumDisplay) + "\\" + display;
        for (const std::string& instance : subkeys(kHklm, displayKey)) {
            const std::string instanceKey = displayKey + "\\" + instance;
            bool cont = false, logConf = false;
            std::string deviceKey;
            for (const std::string& sub : subkeys(kHklm, instanceKey)) {
                cont = cont || contains(sub, "Cont");
                // The first subkey containing "Device" is the one that holds the EDID value; its
                // name is kept because it varies.
                if (deviceKey.empty() && contains(sub, "Device")) deviceKey = sub;
                logConf = logConf || sub == "LogConf";
            }
            if (!cont || deviceKey.empty() || !logConf || blocks.size() >= kMaxEdidBlocks) continue;
            std::vector<uint8_t> edid;
            if (!ReadRegistryValue(kHklm, (instanceKey + "\\" + deviceKey).c_str(), "EDID", &edid)) continue;
            // Together with the next line this leaves exactly 128 bytes whatever the registry
            // held, which the fixed offsets used in decoding depend on.
            if (edid.size() > 256) edid.resize(256);
            edid.resize(kEdidBlock, 0);  // a short read is padded, never read past
            blocks.push_back(std::move(edid));
        }
    }
    for (const std::vector<uint8_t>& block : blocks) {
        const uint8_t* e = block.data();
        const uint16_t maker = static_cast<uint16_t>(e[8] | e[9] << 8);
        // A maker word of 0 means an empty or fully padded block, which has nothing to report.
        if (!maker) continue;
        char text[8];
        // The word is printed as read, low byte first: the stored bytes 5A 6C appear as 6c5a. The
        // product in bytes 10 and 11 follows the same rule.
        std::snprintf(text, sizeof text, "%.4x", maker);
        SaveZVXItemEx("video", "EDIDVendor", text);
        std::snprintf(text, sizeof text, "%.4x", static_cast<unsigned>(e[10] | e[11] << 8));
        SaveZVXItemEx("video", "EDID Product", text);
        const std::string serial = EdidSerialText(e);
        if (!serial.empty()) AddInspectItemIdText(kMonitorMask, kNoDetail, kStrMonitorSerial, serial.c_str(), 0);
        const std::string encoded = EncodedMonitorSerial(e);
        // Monitors of other makers, or older than the encoding, give an empty text and get no
        // encoded row.
        if (encoded.empty()) continue;
        AddInspectBlankLines(kMonitorMask, kNoDetail, 1);
        AddInspectItemIdText(kMonitorMask, kNoDetail, kStrEncodedSerial, encoded.c_str(), 0);
        AddInspectBlankLines(kMonitorMask, kNoDetail, 1);
    }
}

// --- the rest -------------------------------------------------------------------------------------
void VideoDiagnosticLibrary::AddVideoBiosVersion() {
    auto* rom = new VideoROM();
    char version[48];
    // The status is checked before the version is asked for; if either fails, neither the entry
    // nor the row is written.
    if (rom->GetStatus() && rom->GetVersion(version, sizeof version)) {
        save_cfg(1, "Firmware", version);
        AddInspectItemIdText(kGraphicsMask, kDetailOnly, kStrBiosVersion, version, 0);
    }
    delete rom;
}

void VideoDiagnosticLibrary::AddVideoMemorySize() {
    VideoMemory memory;
    char size[48];
    memory.GetDirectDrawSize(size, sizeof size);
    // The answer from DirectDraw is preferred. When it begins with "Undetermined size", the VESA
    // answer overwrites it in the same buffer.
    if (strncasecmp(size, "Undetermined size", 17) == 0) memory.GetVesaSize(size, sizeof size);
    save_cfg(1, "Size", size);
    AddInspectItemIdText(kGraphicsMask, kDetailOnly, kStrMemorySize, size, 0);
}

void VideoDiagnosticLibrary::SaveBusSpeeds() {
    int k = 0;
    for (const SetupDevice& d : display_class_devices()) {
        if (d.className != "Display" || k >= static_cast<int>(kMaxSetupDevices)) continue;
        // Every display-class device uses up a number, even one without either bus capability, so
        // that the numbers follow the order of the devices.
        ++k;
        const uint16_t location = ParsePciLocation(d.location.c_str());
        // Capability 10h is PCI Express and 02h is AGP. PCI Express is tried first, and a link
        // that fails the test below goes on to the AGP check.
        if (const uint8_t pcie = find_capability(location, 0x10, 48)) {
            uint8_t speed = 0, width = 0;
            Zvx_PCIReadByte(location, static_cast<uint16_t>(pcie + 12), &speed);
            Zvx_PCIReadByte(location, static_cast<uint16_t>(pcie + 13), &width);
            // These are the two low bytes of the link capabilities: speed in bits 0 to 3 and width
            // from bit 4. The bytes 01 and 01 mean 2.5 GT/s and a width of 10h, which is 16 lanes.
            if (speed == 1 && (width & 1)) {
                save_cfg(k, "PCIExpressSpeed", "16");
                continue;
            }
        }
        const uint8_t agp = find_capability(location, 0x02, 100);
        if (!agp) continue;
        uint8_t status = 0, command = 0;
        Zvx_PCIReadByte(location, static_cast<uint16_t>(agp + 4), &status);
        Zvx_PCIReadByte(location, static_cast<uint16_t>(agp + 8), &command);
        const unsigned field = command & 0x0F;
        // Bit 3 of the status marks AGP 3.0 mode, where the same command field stands for higher
        // rates. A field of 2 gives 8 with the bit set and 2 without it.
        const unsigned rate = (status & 0x08) ? (field == 2 ? 8 : field == 3 ? 12 : 4)
                                              : (field == 2 ? 2 : field == 4 ? 4 : 1);
        save_cfg(k, "AGPSpeed", format("%x", static_cast<int>(rate)));
    }
}

void VideoDiagnosticLibrary::SaveAimmBoardByte() {
    save_cfg(1, "AIMMBoard (0xe9)", format("%x", Zvx_ReadCMOSByte(0xE9)));
}

int VideoDiagnosticLibrary::EnumerateDisplayDevices() {
    // Reset first, so a repeated run replaces the list instead of adding to it. The list then
    // holds one entry, or none when the display has no current mode, and the return value is that
    // number.
    state_.attachedCount = 0;
    const plat::DisplayAdapter a = plat::display().adapter();
    if (!plat::display().current().width) return 0;
    AttachedDisplayDevice& d = state_.attached[state_.attachedCount++];
    std::snprintf(d.deviceName, sizeof d.deviceName, "%s", "\\\\.\\DISPLAY1");
    std::snprintf(d.deviceString, sizeof d.deviceString, "%s",
                  a.present ? a.description.c_str() : "Primary Display Driver");
    d.stateFlags = 1 | 4;  // attached to the desktop, primary
    return 1;
}

// Copies what DirectDraw lists from a local array into the shared state. The count restarts at 0
// on each run, and the second loop condition keeps the index inside the array. Longer texts are
// cut to fit.
void VideoDiagnosticLibrary::EnumerateDirectDrawDevices() {
    DDDeviceInfo found[kMaxDisplayAdapters];
    const uint32_t n = DDEnumerateDevices(found, kMaxDisplayAdapters);
    state_.adapterCount = 0;
    for (uint32_t i = 0; i < n && state_.adapterCount < kMaxDisplayAdapters; ++i) {
        DisplayAdapterEntry& e = state_.adapters[state_.adapterCount++];
        e.guid = found[i].guid;
        std::snprintf(e.description, sizeof e.description, "%s", found[i].description);
        std::snprintf(e.driverName, sizeof e.driverName, "%s", found[i].driver);
    }
}
