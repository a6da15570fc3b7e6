/*
 * Identifies the memory device and works out what the machine offers before its tests are added.
 * Identify sets the SPD and LED flags that the accessors answer. SplitDeviceTitle stands apart and
 * works byte by byte on a title that may hold Shift-JIS text.
 */
#include "mem_device.h"

#include <cstring>

#include "dl_text.h"
#include "mem_ids.h"

namespace {

bool is_name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || (c >= 0xA1 && c <= 0xDF);
}
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

bool IsLedControllerPresent() {
    uint32_t id = 0;
    const uint16_t location = 16 << 3;  // bus 0, device 16, function 0
    // Register 0 holds the vendor id in its low half and the device id in its high half, so one
    // read checks both. A failed read counts as no controller.
    return Zvx_PCIReadLong(location, 0, &id) == 0 && id == kLedControllerPciId;
}

void SplitDeviceTitle(const char* title, char* name, size_t nameSize, char* description, size_t descriptionSize) {
    std::memset(name, 0, nameSize);
    if (descriptionSize) description[0] = '\0';
    const size_t length = std::strlen(title);
    // The terminator is scanned too when it fits, so a title of letters alone still reaches the
    // split, with an empty description.
    const size_t scan = length + 1 < kMemTextSize ? length + 1 : kMemTextSize;
    size_t out = 0;
    for (size_t i = 0; i < scan; ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (is_name_byte(c) && c != 0) {
            if (out + 1 < nameSize) name[out++] = static_cast<char>(c);
            continue;
        }
        if (is_lead_byte(c) && i + 1 < length) {
            // A two-byte character goes in whole or not at all, so a full buffer cannot cut it in
            // half.
            if (out + 2 < nameSize) {
                name[out++] = static_cast<char>(c);
                name[out++] = title[i + 1];
            }
            ++i;
            continue;
        }
        // "Memory  2048 MB" stops at the 2: the name is cut to "Memory" and the description is
        // "2048 MB".
        if (char* pair = std::strstr(name, "  ")) *pair = '\0';
        dlfw::copy_text(description, descriptionSize, title + i);
        return;
    }
}

MemoryDevice::MemoryDevice(const char* name, const char* description, const char* keyword, int32_t id,
                           DiagnosticLibrary* library, int32_t parentRecordIndex, MemoryModuleState& state,
                           DLTestTable tests)
    : DiagnosticDevice(name, description, keyword, id, library, parentRecordIndex), state_(state), tests_(tests) {
    AddOutlineNode(kMemoryCategory);
}

bool MemoryDevice::Identify() {
    DiagnosticDevice::Identify();
    const SystemInfoRecord& info = state_.moduleSystemInfo;
    // Both flags are set before AddTests, so anything that asks for them while tests are added
    // sees this machine's values.
    spd_ = info.DimmsPresent != 0 && info.SpdPresent != 0;
    led_ = IsLedControllerPresent();
    return AddTests(tests_);
}
