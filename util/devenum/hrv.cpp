// The device record and the base viewer's registry walk.
#include "hrv.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

// The texts and flags of a device, everything but its lists.
void copy_fields(HrvDevice& to, const HrvDevice& from) {
    // Whole arrays are copied, not just the text up to the NUL. A field added to HrvDevice has to
    // be added here too, since both copying and moving rely on this function.
    std::memcpy(to.Name, from.Name, sizeof to.Name);
    std::memcpy(to.Description, from.Description, sizeof to.Description);
    std::memcpy(to.HardwareId, from.HardwareId, sizeof to.HardwareId);
    std::memcpy(to.KeyName, from.KeyName, sizeof to.KeyName);
    std::memcpy(to.KeyPath, from.KeyPath, sizeof to.KeyPath);
    to.IsMotherboard = from.IsMotherboard;
    to.IsPhantom = from.IsPhantom;
}

// Deep copy: each item is cloned, so both devices can delete their own lists. Null entries are
// dropped, so a list of three with one null is copied as two.
template <typename T>
void copy_owned(TTypeList<T*>& to, const TTypeList<T*>& from) {
    for (uint32_t i = 0; i < from.GetCount(); ++i)
        if (const T* item = from.Items[i]) hrv::AddOwned(to, new T(*item));
}

}  // namespace

// The lists hold raw pointers that the device owns, so they are deleted explicitly.
HrvDevice::~HrvDevice() {
    Resources.DeleteAll();
    Drivers.DeleteAll();
    Strings.DeleteAll();
}

HrvDevice::HrvDevice(const HrvDevice& other) {
    copy_fields(*this, other);
    copy_owned(Resources, other.Resources);
    copy_owned(Drivers, other.Drivers);
    copy_owned(Strings, other.Strings);
}

HrvDevice& HrvDevice::operator=(const HrvDevice& other) {
    if (this != &other) {
        // The copy is completed before this device is touched, so an allocation that throws leaves
        // the old contents in place.
        HrvDevice copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HrvDevice::HrvDevice(HrvDevice&& other) noexcept { *this = std::move(other); }

// The lists change hands by swap without cloning an item, while the fixed-size texts and flags are
// copied and so remain in the source as well.
HrvDevice& HrvDevice::operator=(HrvDevice&& other) noexcept {
    if (this != &other) {
        copy_fields(*this, other);
        Resources.DeleteAll();
        Drivers.DeleteAll();
        Strings.DeleteAll();
        Resources.swap(other.Resources);
        Drivers.swap(other.Drivers);
        Strings.swap(other.Strings);
    }
    return *this;
}

void HrvDevice::AddString(const char* name, const std::string& value) {
    auto* s = new KeyNameString;
    HrvCopyText(s->Name, sizeof s->Name, name);
    HrvCopyText(s->Value, sizeof s->Value, value.c_str());
    hrv::AddOwned(Strings, s);
}

VHardwareResourceViewer::VHardwareResourceViewer() {
    std::memset(&OsVersion, 0, sizeof OsVersion);
    OsVersion.dwOSVersionInfoSize = sizeof OsVersion;
    plat::OsVersion v = plat::os_version();
    OsVersion.dwMajorVersion = v.major;
    OsVersion.dwMinorVersion = v.minor;
    OsVersion.dwBuildNumber = v.build;
    OsVersion.dwPlatformId = v.platform_id;
    HrvCopyText(OsVersion.szCSDVersion, sizeof OsVersion.szCSDVersion, v.service_pack.c_str());
}

VHardwareResourceViewer::~VHardwareResourceViewer() { Devices.DeleteAll(); }

// Does nothing with the value, so this version of the walk's hook keeps nothing.
void VHardwareResourceViewer::ReadValue(const char*, const char*, const uint8_t*, uint32_t, uint32_t) {}

// Depth first: each subkey's values are read before its own subkeys are walked. The values of the
// starting key itself are not read here.
void VHardwareResourceViewer::WalkRegistry(plat::HKey root, const char* path) {
    plat::HKey key = 0;
    if (plat::reg_open_key(root, path, &key) != 0) return;
    const std::string base = path ? path : "";
    // On Windows 2000 and XP the children are opened under HKEY_LOCAL_MACHINE whatever root was
    // passed in, so the path must be valid from there.
    const plat::HKey child_root = (IsWin2000() || IsWinXP()) ? plat::kHkeyLocalMachine : root;
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &len) != 0) break;
        // An empty base adds no leading backslash: "Enum" and "PCI" give "Enum\PCI", but "" and
        // "Enum" give just "Enum".
        std::string child = base.empty() ? std::string(name) : base + "\\" + name;
        // A path that does not fit the walk's buffer is passed over whole.
        if (child.size() > kMaxPathChars) continue;
        ReadRegistryValues(child_root, child.c_str());
        WalkRegistry(child_root, child.c_str());
    }
    plat::reg_close_key(key);
}

void VHardwareResourceViewer::ReadRegistryValues(plat::HKey root, const char* path) {
    plat::HKey key = 0;
    if (plat::reg_open_key(root, path, &key) != 0) return;
    // BeginKey and EndKey bracket every key that opens, even one without values; a key that fails
    // to open gets neither.
    BeginKey();
    // One buffer serves all values of the key, so ReadValue must copy whatever it wants to keep.
    std::vector<uint8_t> data(kMaxData);
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t name_len = sizeof name;
        uint32_t type = 0;
        uint32_t data_len = kMaxData;
        if (plat::reg_enum_value(key, index, name, &name_len, &type, data.data(), &data_len) != 0) break;
        ReadValue(path, name, data.data(), data_len, type);
    }
    EndKey();
    plat::reg_close_key(key);
}
