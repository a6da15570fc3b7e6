// The per-family readers of the resource viewer, the agent that picks one
// for a module, and the driver class walk both 9x readers take.
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hrv.h"
#include "hrv_internal.h"
#include "platform/errors.h"

namespace {

using hrv::iequal;
using hrv::kNotFound;
using hrv::last_component;
using hrv::text_of;
using plat::HKey;

// Taking the field by array reference fixes its size at compile time, so sizeof yields the whole
// array and a bare pointer does not compile here.
void set_text(char (&field)[kHrvTextSize], const std::string& s) { HrvCopyText(field, sizeof field, s.c_str()); }

// Reads a REG_SZ / REG_MULTI_SZ value (first string) of an open key, at
// most a field's worth; "" when it is missing or not text.
std::string query_text(HKey key, const char* name) {
    uint8_t buf[kHrvTextSize];
    uint32_t type = 0, len = sizeof buf;
    uint32_t rc = plat::reg_query_value(key, name, &type, buf, &len);
    // The value did not fit the stack buffer. len now has to hold the full size, since both the
    // heap buffer and the second query are sized from it.
    if (rc == plat::kErrMoreData) {
        std::vector<uint8_t> big(len);
        if (plat::reg_query_value(key, name, &type, big.data(), &len) != 0) return "";
        if (type != plat::kRegSz && type != plat::kRegMultiSz && type != plat::kRegExpandSz) return "";
        std::string s = text_of(big.data(), len);
        // The long value is cut through a field-sized buffer, so callers get no more text on this
        // route than a HrvDevice field can take.
        char cut[kHrvTextSize];
        HrvCopyText(cut, sizeof cut, s.c_str());
        return cut;
    }
    if (rc != 0 || (type != plat::kRegSz && type != plat::kRegMultiSz && type != plat::kRegExpandSz)) return "";
    return text_of(buf, len);
}

// ---- Windows 9x: module-wide working state ----------------------------------

struct Win9xState {
    // Drivers found for the current hardware key, waiting for CreateDevice to hand them to a
    // device. The list itself is created on the first value read and reused from then on.
    TTypeList<HrvDeviceDriver*>* pending = nullptr;
    // True while the drivers in pending belong to this state. CreateDevice clears it on handing
    // them over, and only drop_pending sets it again, so drop_pending must run before the list is
    // refilled.
    bool pending_owns = true;
    char description[kHrvTextSize] = {};
    char hardware_id[kHrvTextSize] = {};
    char hardware_key[kHrvTextSize] = {};
    char key_path[kHrvTextSize] = {};
    char driver_key[kHrvTextSize] = {};
    // Set only when a class filter is in use, because ReadEnumKey looks at HardwareID only then.
    // Without it the driver class key is not read.
    bool has_hardware_id = false;

    // Deletes the drivers if no device took them, then empties the list. After a handover the list
    // is already empty and the call just restores ownership for the next key.
    void drop_pending() {
        if (!pending) return;
        if (pending_owns) pending->DeleteAll();
        pending->Clear();
        pending_owns = true;
    }
    ~Win9xState() {
        drop_pending();
        delete pending;
    }
};

// The state is built on first use and lives until the process ends. It outlasts each viewer, so
// what one walk leaves in it is still there when the next begins.
Win9xState& w9x() {
    static Win9xState state;
    return state;
}

}  // namespace

// ---- Windows 9x reader -------------------------------------------------------

Win95HardwareResourceViewer::Win95HardwareResourceViewer(const char* class_filter) : ClassFilter(class_filter) {
    // The working state is one for the process: modules of two threads take
    // turns.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    WalkRegistry(plat::kHkeyDynData, "Config Manager\\Enum");
}

// A device is put together from two values. HardWareKey loads the state with the description, IDs
// and drivers, and Allocation then builds the device from that state, so HardWareKey has to be
// read first for the device to get its own texts.
void Win95HardwareResourceViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data,
                                            uint32_t length, uint32_t type) {
    Win9xState& s = w9x();
    if (!s.pending) s.pending = new TTypeList<HrvDeviceDriver*>;
    HrvCopyText(s.key_path, sizeof s.key_path, key_path);
    const std::string_view name = value_name ? value_name : "";
    if (type == plat::kRegSz && name == "HardWareKey") {
        // Must come before ReadEnumKey: it frees drivers left over from a key that produced no
        // device, and makes the state the owner of the ones about to be added.
        s.drop_pending();
        set_text(s.hardware_key, text_of(data, length));
        ReadEnumKey();
    } else if (type == plat::kRegBinary && name == "Allocation" && length >= 2 && hrv::le16(data) == 0x0400) {
        if (HrvDevice* device = CreateDevice()) ParseAllocation(*device, data, length);
    }
}

// Starts from "not found" and empty texts, so a hardware key that cannot be opened leaves nothing
// of the previous device in the state.
void Win95HardwareResourceViewer::ReadEnumKey() {
    Win9xState& s = w9x();
    set_text(s.description, kNotFound);
    s.driver_key[0] = '\0';
    s.hardware_id[0] = '\0';
    s.has_hardware_id = false;
    HKey key = 0;
    std::string path = std::string("Enum\\") + s.hardware_key;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return;
    hrv::ForEachTextValue(key, kMaxNameChars, kMaxData, [&](std::string_view n, const std::string& value) {
        // Class may be listed after DeviceDesc or Driver, so a mismatch has to undo what those
        // already stored. The emptied driver key also keeps the driver class walk below from
        // running.
        if (ClassFilter && n == "Class" && value != ClassFilter) {
            set_text(s.description, kNotFound);
            s.driver_key[0] = '\0';
            return false;
        }
        if (ClassFilter && n == "HardwareID") {
            set_text(s.hardware_id, value);
            s.has_hardware_id = true;
        } else if (n == "DeviceDesc") {
            set_text(s.description, value);
        } else if (n == "Driver") {
            set_text(s.driver_key, value);
        }
        return true;
    });
    plat::reg_close_key(key);
    if (s.has_hardware_id && s.driver_key[0]) {
        char description[kHrvTextSize];
        std::memcpy(description, s.description, sizeof description);
        hrv::ReadDriverClassKey(s.driver_key, description, kMaxNameChars, kMaxData, *s.pending);
    }
}

// Returns null when a device with the same description is already listed or the list did not take
// the new one; the caller then skips the allocation block. In both cases the pending drivers stay
// with the state, and the next drop_pending frees them.
HrvDevice* Win95HardwareResourceViewer::CreateDevice() {
    Win9xState& s = w9x();
    for (uint32_t i = 0; i < Devices.GetCount(); ++i)
        if (std::strcmp((*Devices.At(i))->Description, s.description) == 0) return nullptr;
    auto* device = new HrvDevice;
    std::memcpy(device->Description, s.description, kHrvTextSize);
    std::memcpy(device->HardwareId, s.hardware_id, kHrvTextSize);
    std::memcpy(device->KeyName, s.hardware_key, kHrvTextSize);
    std::memcpy(device->KeyPath, s.key_path, kHrvTextSize);
    device->IsMotherboard = std::strstr(device->Description, "Motherboard") != nullptr;
    uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    // An unchanged count means the list did not take the device, so the pointer must not be
    // touched after this.
    if (Devices.GetCount() == before) return nullptr;
    // Only the pointers are copied. For a moment both lists refer to the same drivers, which is
    // why the pending list is cleared below without deleting them.
    for (uint32_t i = 0; i < s.pending->GetCount(); ++i) device->Drivers.Add(*s.pending->At(i));
    // The device owns them now; forgetting them here keeps a later device
    // from taking the same drivers a second time.
    s.pending_owns = false;
    s.pending->Clear();
    return device;
}

// Walks tagged entries from offset 8 and keeps only I/O ranges (tag 2). For an unknown tag just
// the four tag bytes are passed, and the search goes on at the next four.
void Win95HardwareResourceViewer::ParseAllocation(HrvDevice& device, const uint8_t* data, uint32_t length) {
    Win9xState& s = w9x();
    // Positions are 64-bit so that adding a large entry size to pos cannot wrap around and slip
    // under the length checks.
    const uint64_t size = length;
    uint64_t pos = 8;
    while (pos + 4 <= size) {
        uint32_t tag = hrv::le32(data + pos);
        // Bit 15 marks an entry to leave out: 0x8002 becomes tag 2 with skipped set. The entry
        // must still be decoded far enough to step over it.
        const bool skipped = (tag & 0x8000u) != 0;
        tag &= ~0x8000u;
        pos += 4;
        if (tag == 2) {
            if (pos + 12 > size) return;
            const uint8_t* d = data + pos;
            uint16_t count = hrv::le16(d), base = hrv::le16(d + 4), end = hrv::le16(d + 6);
            // The fixed part is 12 bytes and each range another 12, so a count of 2 moves on by
            // 36. It happens before the range test so that a rejected entry is passed over as
            // well.
            pos += 12 + 12ull * count;
            // An entry counts only if its end is not below its base and at least four more bytes
            // follow it. One that runs to or past the end of the block is dropped.
            if (end >= base && !skipped && pos + 4 <= size) {
                auto* r = new (std::nothrow) HrvResource;
                if (!r) return;
                r->Type = HrvResource::kPort;
                r->Start = base;
                r->End = end;
                hrv::AddOwned(device.Resources, r);
                s.description[0] = '\0';
            }
        } else if (tag == 0x1001 || tag == 0x1002) {
            pos += 1;
        }
    }
}

// ---- Windows NT 4 reader -------------------------------------------------------

WinNTHardwareResourceViewer::WinNTHardwareResourceViewer(const char* class_filter, Form form)
    : ClassFilter(class_filter), form_(form) {
    // The walk comes last because ReadValue depends on form_ to choose the fields it fills.
    WalkRegistry(plat::kHkeyLocalMachine, "HARDWARE\\ResourceMap");
}

namespace {

// The device part of a resource-map value name: after its last backslash,
// before its suffix (".Translated", ".Raw").
std::string device_part(const std::string& value_name) {
    std::string part = last_component(value_name);
    size_t dot = part.rfind('.');
    if (dot != std::string::npos) part.resize(dot);
    return part;
}

}  // namespace

void WinNTHardwareResourceViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data,
                                            uint32_t length, uint32_t type) {
    const std::string name = value_name ? value_name : "";
    // Names shorter than four characters are compared from the start, since size() - 4 would wrap
    // around for them.
    const size_t suffix = name.size() >= 4 ? name.size() - 4 : 0;
    if (iequal(std::string_view(name).substr(suffix), ".Raw") || type != hrv::kRegResourceListType) return;
    const std::string path = key_path ? key_path : "";
    const std::string category = last_component(path);
    const std::string part = device_part(name);
    std::string description = category;
    if (!part.empty()) description += " (" + part + ")";
    auto* device = new HrvDevice;
    // The form decides where the text goes: the device list uses Name and adds the instance and
    // category strings, the resource viewer uses Description alone.
    const bool list = form_ == Form::DeviceList;
    set_text(list ? device->Name : device->Description, description);
    // The whole path is searched, not just its last component, so keys below the abstraction
    // layer's key count too.
    device->IsMotherboard = path.find("Hardware Abstraction Layer") != std::string::npos;
    if (list) {
        if (!part.empty()) device->AddString("DeviceInstance", part);
        device->AddString("DeviceCategory", category);
    }
    uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    if (Devices.GetCount() == before) return;
    hrv::DecodeResourceList(data, length, device->Resources, !list);
}

// Looks through the subkeys of the filter's key for the first whose ProductName contains the last
// component of key_path. Without a filter it returns true and leaves both outputs untouched.
// Outputs that are passed must hold kHrvTextSize bytes.
bool WinNTHardwareResourceViewer::ReadServiceInfo(const char* key_path, char* display_name, char* service_name) {
    if (!ClassFilter) return true;
    const std::string device = last_component(key_path ? key_path : "");
    HKey key = 0;
    std::string path = std::string("Software\\Microsoft\\Windows NT\\CurrentVersion\\") + ClassFilter;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return false;
    bool found = false;
    for (uint32_t index = 0; !found; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t name_len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &name_len) != 0) break;
        HKey sub = 0;
        // A subkey that cannot be opened is passed over; the loop still advances the index, so the
        // search goes on with the next one.
        if (plat::reg_open_key(key, name, &sub) != 0) continue;
        if (query_text(sub, "ProductName").find(device) != std::string::npos) {
            found = true;
            const std::string mfg = query_text(sub, "Manufacturer");
            const std::string desc = query_text(sub, "Description");
            // The manufacturer is put in front unless the description already contains it: "Abc"
            // and "Net Card" give "Abc Net Card", while "Abc Net Card" stays as it is. An empty
            // manufacturer is found in any text, so no stray blank is added.
            const std::string display = desc.find(mfg) != std::string::npos ? desc : mfg + " " + desc;
            if (service_name) HrvCopyText(service_name, kHrvTextSize, query_text(sub, "ServiceName").c_str());
            if (display_name) HrvCopyText(display_name, kHrvTextSize, display.c_str());
        }
        plat::reg_close_key(sub);
    }
    plat::reg_close_key(key);
    return found;
}

// ---- Windows 2000/XP reader ----------------------------------------------------

Win2KHardwareResourceViewer::Win2KHardwareResourceViewer(const char* class_filter) : ClassFilter(class_filter) {
    WalkRegistry(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Enum");
}

// Decides whether the key belongs to a wanted device and, if so, leaves its texts in display_,
// service_ and driver_ for ReadValue to copy. Without a filter each key is accepted and the three
// stay empty.
bool Win2KHardwareResourceViewer::ReadDeviceKey(const char* key_path) {
    // Nothing of the previous device may carry over.
    display_[0] = service_[0] = driver_[0] = '\0';
    if (!ClassFilter) return true;
    const std::string path = key_path ? key_path : "";
    // Only keys with a component starting with "Control" pass. The leading backslash matters:
    // "CurrentControlSet" in the root path does not match. A match also guarantees that rfind
    // below finds a backslash.
    if (path.find("\\Control") == std::string::npos) return false;
    const size_t slash = path.rfind('\\');
    // The descriptive values sit one level up, so "...\0000\Control" is cut to "...\0000" before
    // it is opened.
    const std::string instance = path.substr(0, slash);
    HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) return false;
    // On XP the filter is compared with the service name, otherwise with the device class, so the
    // two filters given to the agent are different kinds of text.
    const bool selected = query_text(key, IsWinXP() ? "Service" : "Class") == ClassFilter;
    if (selected) {
        const std::string mfg = query_text(key, "Mfg");
        const std::string friendly = query_text(key, "FriendlyName");
        std::string display = friendly.find(mfg) != std::string::npos ? friendly : mfg + " " + friendly;
        if (IsWin2000()) display += query_text(key, "HardwareId");
        set_text(display_, display);
        set_text(service_, query_text(key, "Service"));
        set_text(driver_, query_text(key, "Driver"));
    }
    plat::reg_close_key(key);
    return selected;
}

void Win2KHardwareResourceViewer::ReadValue(const char* key_path, const char*, const uint8_t* data, uint32_t length,
                                            uint32_t type) {
    // The type is tested first, so the registry is opened again only for values that hold a
    // resource list.
    if (type != hrv::kRegResourceListType || !ReadDeviceKey(key_path)) return;
    auto* device = new HrvDevice;
    std::memcpy(device->Name, display_, kHrvTextSize);
    std::memcpy(device->Description, display_, kHrvTextSize);
    // KeyName and KeyPath carry the Service and Driver values here, not a registry key's name and
    // path as in the 9x reader.
    std::memcpy(device->KeyName, service_, kHrvTextSize);
    std::memcpy(device->KeyPath, driver_, kHrvTextSize);
    uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    if (Devices.GetCount() == before) return;
    hrv::DecodeResourceList(data, length, device->Resources, false);
}

// ---- the agent -------------------------------------------------------------------

HardwareResourceViewAgent::HardwareResourceViewAgent(const HrvFilters& filters) {
    // The base viewer only reads the version, which tells the reader to build.
    VHardwareResourceViewer probe;
    if (probe.IsWin2000())
        Viewer = new (std::nothrow) Win2KHardwareResourceViewer(filters.win2000);
    else if (probe.IsWinXP())
        Viewer = new (std::nothrow) Win2KHardwareResourceViewer(filters.winxp);
    else if (probe.IsNT4())
        Viewer = new (std::nothrow) WinNTHardwareResourceViewer(filters.nt4);
    else if (probe.IsWin9x())
        Viewer = new (std::nothrow) Win95HardwareResourceViewer(filters.win9x);
    // Covers both an unrecognised system and a failed allocation, so Viewer is not null after
    // construction. This relies on Viewer being null before the tests above.
    if (!Viewer) Viewer = new VHardwareResourceViewer;
}

// ---- the driver class walk ---------------------------------------------------------

namespace hrv {

// Appends one driver per file name found under the class key, subkeys first. The path is relative
// to the Class key. Subkeys receive the caller's description, not the DriverDesc found at this
// level.
void ReadDriverClassKey(const std::string& path, const std::string& description, uint32_t name_chars,
                        uint32_t data_size, TTypeList<HrvDeviceDriver*>& out) {
    static const char* const kFileValues[] = {"Driver", "drv", "minivdd", "DeviceVxDs", "DeviceDriver", "PortDriver"};
    HKey key = 0;
    const std::string full = "System\\CurrentControlSet\\Services\\Class\\" + path;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, full.c_str(), &key) != 0) return;
    std::string files = kNotFound;
    std::string desc = description;
    ForEachTextValue(key, name_chars, data_size, [&](std::string_view name, const std::string& value) {
        if (name == "DriverDesc") {
            desc = value;
            return true;
        }
        for (const char* f : kFileValues)
            if (name == f) {
                // Several file values are joined with commas, so "a.vxd" and "b.vxd" become
                // "a.vxd,b.vxd". A value that is itself a comma list is split by the same loop at
                // the end.
                files = files == kNotFound ? value : files + "," + value;
                break;
            }
        return true;
    });
    for (uint32_t index = 0;; ++index) {
        char name[VHardwareResourceViewer::kMaxNameChars + 1];
        uint32_t name_len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &name_len) != 0) break;
        const std::string sub = path + "\\" + name;
        // Each level lengthens the path, so this limit also bounds the recursion and the number of
        // keys held open at once.
        if (sub.size() > VHardwareResourceViewer::kMaxPathChars) continue;
        ReadDriverClassKey(sub, description, name_chars, data_size, out);
    }
    plat::reg_close_key(key);
    // A key with no file value, or with no description of its own or from the caller, adds no
    // driver. Its subkeys have been handled by now.
    if (files == kNotFound || desc == kNotFound) return;
    size_t start = 0;
    // For "a,b" the first pass takes "a" and sets start to 2, the second takes "b" and stops. A
    // trailing comma adds nothing, but "a,,b" yields a driver with an empty name.
    while (start < files.size()) {
        size_t comma = files.find(',', start);
        std::string file = files.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto* driver = new HrvDeviceDriver;
        HrvCopyText(driver->DriverName, sizeof driver->DriverName, file.c_str());
        HrvCopyText(driver->Description, sizeof driver->Description, desc.c_str());
        AddOwned(out, driver);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

}  // namespace hrv
