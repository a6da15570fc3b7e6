// The device enumeration's viewer: registry walk with key brackets, and the
// Windows 9x and NT 4 readers.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devenum.h"
#include "platform/errors.h"

namespace zvx::devenum {
namespace {

std::string text_of(const uint8_t* data, uint32_t length) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t n = 0;
    while (n < length && p[n]) ++n;
    return std::string(p, n);
}

std::string last_component(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

constexpr const char* kNotFound = "-DNF-";

}  // namespace

void HrvDevice::AddString(const char* name, const std::string& value) {
    auto* s = new KeyNameString;
    HrvCopyText(s->Name, sizeof s->Name, name);
    HrvCopyText(s->Value, sizeof s->Value, value.c_str());
    hrv::AddOwned(Strings, s);
}

void VHardwareResourceViewer::ReadValue(const char*, const char*, const uint8_t*, uint32_t, uint32_t) {}

void VHardwareResourceViewer::WalkRegistry(plat::HKey root, const char* path) {
    plat::HKey key = 0;
    if (plat::reg_open_key(root, path, &key) != 0) return;
    const std::string base = path ? path : "";
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &len) != 0) break;
        std::string child = base.empty() ? std::string(name) : base + "\\" + name;
        if (child.size() > kMaxPathChars) continue;
        ReadRegistryValues(root, child.c_str());
        WalkRegistry(root, child.c_str());
    }
    plat::reg_close_key(key);
}

void VHardwareResourceViewer::ReadRegistryValues(plat::HKey root, const char* path) {
    plat::HKey key = 0;
    if (plat::reg_open_key(root, path, &key) != 0) return;
    BeginKey();
    std::vector<uint8_t> data(kMaxData);
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t name_len = sizeof name, type = 0, data_len = kMaxData;
        if (plat::reg_enum_value(key, index, name, &name_len, &type, data.data(), &data_len) != 0) break;
        ReadValue(path, name, data.data(), data_len, type);
    }
    EndKey();
    plat::reg_close_key(key);
}

// ---- Windows 9x ------------------------------------------------------------

Win95HardwareResourceViewer::Win95HardwareResourceViewer() {
    WalkRegistry(plat::kHkeyDynData, "Config Manager\\Enum");
}

void Win95HardwareResourceViewer::BeginKey() {
    delete current_;
    current_ = new HrvDevice;
}

void Win95HardwareResourceViewer::EndKey() {
    HrvDevice* device = current_;
    current_ = nullptr;
    if (!device) return;
    for (uint32_t i = 0; i < Devices.GetCount(); ++i)
        if (std::strcmp((*Devices.At(i))->Name, device->Name) == 0) {
            delete device;
            return;
        }
    device->IsMotherboard = std::strstr(device->Name, "Motherboard") != nullptr;
    hrv::AddOwned(Devices, device);
}

void Win95HardwareResourceViewer::ReadValue(const char*, const char* value_name, const uint8_t* data,
                                            uint32_t length, uint32_t type) {
    if (!current_) return;
    const std::string_view name = value_name ? value_name : "";
    if (type == plat::kRegSz && name == "HardWareKey") {
        HrvCopyText(current_->Name, sizeof current_->Name, kNotFound);
        ReadEnumKey(text_of(data, length));
    } else if (type == plat::kRegBinary && name == "Allocation" && length >= 2 && hrv::le16(data) == 0x0400) {
        ParseAllocation(data, length);
    }
}

void Win95HardwareResourceViewer::ReadEnumKey(const std::string& hardware_key) {
    plat::HKey key = 0;
    const std::string path = "Enum\\" + hardware_key;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return;
    std::string driver_key;
    std::vector<uint8_t> data(kMaxOwnData);
    for (uint32_t index = 0;; ++index) {
        char name[kMaxOwnNameChars + 1];
        uint32_t name_len = sizeof name, type = 0, len = kMaxOwnData;
        if (plat::reg_enum_value(key, index, name, &name_len, &type, data.data(), &len) != 0) break;
        if (type != plat::kRegSz) continue;
        const std::string value = text_of(data.data(), len);
        current_->AddString(name, value);
        if (std::strcmp(name, "DeviceDesc") == 0) HrvCopyText(current_->Name, sizeof current_->Name, value.c_str());
        else if (std::strcmp(name, "Driver") == 0) driver_key = value;
    }
    plat::reg_close_key(key);
    if (!driver_key.empty()) ReadDriverClassKey(driver_key, current_->Name);
}

void Win95HardwareResourceViewer::ReadDriverClassKey(const std::string& path, const std::string& description) {
    static const char* const kFileValues[] = {"Driver", "drv", "minivdd", "DeviceVxDs", "DeviceDriver", "PortDriver"};
    plat::HKey key = 0;
    const std::string full = "System\\CurrentControlSet\\Services\\Class\\" + path;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, full.c_str(), &key) != 0) return;
    std::string files = kNotFound, desc = description;
    std::vector<uint8_t> data(kMaxOwnData);
    for (uint32_t index = 0;; ++index) {
        char name[kMaxOwnNameChars + 1];
        uint32_t name_len = sizeof name, type = 0, len = kMaxOwnData;
        if (plat::reg_enum_value(key, index, name, &name_len, &type, data.data(), &len) != 0) break;
        if (type != plat::kRegSz) continue;
        const std::string value = text_of(data.data(), len);
        if (std::strcmp(name, "DriverDesc") == 0) {
            desc = value;
            continue;
        }
        for (const char* f : kFileValues)
            if (std::strcmp(name, f) == 0) {
                files = files == kNotFound ? value : files + "," + value;
                break;
            }
    }
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t name_len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &name_len) != 0) break;
        const std::string sub = path + "\\" + name;
        if (sub.size() <= kMaxPathChars) ReadDriverClassKey(sub, description);
    }
    plat::reg_close_key(key);
    if (files == kNotFound || desc == kNotFound) return;
    size_t start = 0;
    while (start < files.size()) {
        const size_t comma = files.find(',', start);
        const std::string file = files.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto* driver = new HrvDeviceDriver;
        HrvCopyText(driver->DriverName, sizeof driver->DriverName, file.c_str());
        HrvCopyText(driver->Description, sizeof driver->Description, desc.c_str());
        hrv::AddOwned(current_->Drivers, driver);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void Win95HardwareResourceViewer::ParseAllocation(const uint8_t* data, uint32_t length) {
    const uint64_t size = length;
    uint64_t pos = 8;
    while (pos + 4 <= size) {
        uint32_t tag = hrv::le32(data + pos);
        const bool skipped = (tag & 0x8000u) != 0;
        tag &= ~0x8000u;
        pos += 4;
        HrvResource r;
        const uint8_t* d = data + pos;
        switch (tag) {
            case 1:  // memory: count, type, base, end, flags, reserved, 20-byte ranges
                if (pos + 16 > size) return;
                r.Type = HrvResource::kMemory, r.Start = hrv::le32(d + 4), r.End = hrv::le32(d + 8);
                pos += 16 + 20ull * hrv::le16(d);
                break;
            case 2:  // I/O: count, type, base, end, flags, alias, decode, 12-byte ranges
                if (pos + 12 > size) return;
                if (hrv::le16(d + 6) >= hrv::le16(d + 4))
                    r.Type = HrvResource::kPort, r.Start = hrv::le16(d + 4), r.End = hrv::le16(d + 6);
                pos += 12 + 12ull * hrv::le16(d);
                break;
            case 3:  // DMA: flags, channel, mask, reserved
                if (pos + 4 > size) return;
                r.Type = HrvResource::kDma, r.Start = d[1];
                pos += 4;
                break;
            case 4:  // interrupt: flags, number, mask, reserved
                if (pos + 8 > size) return;
                r.Type = HrvResource::kInterrupt, r.Start = hrv::le16(d + 2);
                pos += 8;
                break;
            case 0x1001:
            case 0x1002:
                pos += 1;
                break;
            default:
                break;
        }
        if (r.Type != HrvResource::kNone && !skipped && pos + 4 <= size) {
            auto* copy = new (std::nothrow) HrvResource(r);
            if (!copy) return;
            hrv::AddOwned(current_->Resources, copy);
        }
    }
}

// ---- Windows NT 4 ----------------------------------------------------------

WinNTHardwareResourceViewer::WinNTHardwareResourceViewer() {
    WalkRegistry(plat::kHkeyLocalMachine, "HARDWARE\\ResourceMap");
}

void WinNTHardwareResourceViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data,
                                            uint32_t length, uint32_t type) {
    const std::string name = value_name ? value_name : "";
    const size_t suffix = name.size() >= 4 ? name.size() - 4 : 0;
    if (iequal(std::string_view(name).substr(suffix), ".Raw") || type != plat::kRegResourceList) return;
    const std::string path = key_path ? key_path : "";
    const std::string category = last_component(path);
    std::string part = last_component(name);
    if (size_t dot = part.rfind('.'); dot != std::string::npos) part.resize(dot);
    std::string display = category;
    if (!part.empty()) display += " (" + part + ")";
    auto* device = new HrvDevice;
    HrvCopyText(device->Name, sizeof device->Name, display.c_str());
    device->IsMotherboard = path.find("Hardware Abstraction Layer") != std::string::npos;
    if (!part.empty()) device->AddString("DeviceInstance", part);
    device->AddString("DeviceCategory", category);
    const uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    if (Devices.GetCount() == before) return;
    hrv::DecodeResourceList(data, length, device->Resources, false);
}

}  // namespace zvx::devenum
