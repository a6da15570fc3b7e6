// The device list's 9x reader: one device a key of the configuration
// manager's tree.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devenum.h"
#include "hrv_internal.h"

namespace zvx::devenum {

using hrv::kNotFound;
using hrv::text_of;

// ---- Windows 9x ------------------------------------------------------------

Win95DeviceListViewer::Win95DeviceListViewer() {
    WalkRegistry(plat::kHkeyDynData, "Config Manager\\Enum");
}

// Frees a device still held from a key that was not ended, so that at most one unfinished device
// exists.
void Win95DeviceListViewer::BeginKey() {
    delete current_;
    current_ = new HrvDevice;
}

// Finishes the current device: it goes to Devices, or is deleted if one of the same name is
// already there, so the first key with a given name wins. current_ is cleared first and no longer
// points to a device handed over or deleted.
void Win95DeviceListViewer::EndKey() {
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

void Win95DeviceListViewer::ReadValue(const char*, const char* value_name, const uint8_t* data, uint32_t length,
                                      uint32_t type) {
    // ReadEnumKey and ParseAllocation use current_ without a test of their own, so this check
    // protects both.
    if (!current_) return;
    const std::string_view name = value_name ? value_name : "";
    if (type == plat::kRegSz && name == "HardWareKey") {
        // Set before the lookup, so the name reads "not found" if the key cannot be opened or has
        // no DeviceDesc.
        HrvCopyText(current_->Name, sizeof current_->Name, kNotFound);
        ReadEnumKey(text_of(data, length));
    } else if (type == plat::kRegBinary && name == "Allocation" && length >= 2 && hrv::le16(data) == 0x0400) {
        ParseAllocation(data, length);
    }
}

// Keeps each text value it is given as a string of the device, and picks out the name and the
// driver key on the way.
void Win95DeviceListViewer::ReadEnumKey(const std::string& hardware_key) {
    plat::HKey key = 0;
    const std::string path = "Enum\\" + hardware_key;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return;
    std::string driver_key;
    hrv::ForEachTextValue(key, kMaxOwnNameChars, kMaxOwnData, [&](std::string_view name, const std::string& value) {
        current_->AddString(std::string(name).c_str(), value);
        if (name == "DeviceDesc") HrvCopyText(current_->Name, sizeof current_->Name, value.c_str());
        else if (name == "Driver") driver_key = value;
        return true;
    });
    plat::reg_close_key(key);
    // Waits until all values are read: Driver may come before DeviceDesc, and the class walk needs
    // the final name as its fallback description.
    if (!driver_key.empty())
        hrv::ReadDriverClassKey(driver_key, current_->Name, kMaxOwnNameChars, kMaxOwnData, current_->Drivers);
}

void Win95DeviceListViewer::ParseAllocation(const uint8_t* data, uint32_t length) {
    const uint64_t size = length;
    uint64_t pos = 8;
    while (pos + 4 <= size) {
        uint32_t tag = hrv::le32(data + pos);
        const bool skipped = (tag & 0x8000u) != 0;
        tag &= ~0x8000u;
        pos += 4;
        // Starts afresh for each entry. A type still at kNone after the switch means there is
        // nothing to add, which the test below relies on.
        HrvResource r;
        const uint8_t* d = data + pos;
        switch (tag) {
            case 1:  // memory: count, type, base, end, flags, reserved, 20-byte ranges
                if (pos + 16 > size) return;
                r.Type = HrvResource::kMemory, r.Start = hrv::le32(d + 4), r.End = hrv::le32(d + 8);
                // The 16-byte fixed part is followed by 20 bytes a range, so a count of 2 moves on
                // by 56 bytes.
                pos += 16 + 20ull * hrv::le16(d);
                break;
            case 2:  // I/O: count, type, base, end, flags, alias, decode, 12-byte ranges
                if (pos + 12 > size) return;
                // A range whose end lies below its base leaves the type at kNone, yet the position
                // still advances past the entry.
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
        // As in the resource viewer's parser, an entry is kept only when four more bytes follow
        // it, so one that reaches the end of the block is not added.
        if (r.Type != HrvResource::kNone && !skipped && pos + 4 <= size) {
            auto* copy = new (std::nothrow) HrvResource(r);
            // Stops at a failed allocation; resources added so far stay with the device.
            if (!copy) return;
            hrv::AddOwned(current_->Resources, copy);
        }
    }
}

}  // namespace zvx::devenum
