// The ROM's PCI interrupt routing table and the device-to-slot list built
// from it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hw/pirq_reset_hooks.h"
#include "internal.h"
#include "zvx_util.h"

namespace {

// Finds the table once per process, first by its signature in a copy of the ROM and otherwise
// through the PCI BIOS, and keeps it in one shared state. Both sources leave the same layout, a
// 32-byte header followed by 16-byte entries, so GetSlotEntry need not know which was used.
// CreateDeviceSlotList then probes the eight functions of each entry's device and records their
// ids with the slot. The lookups build that list on first use, and a recursive mutex guards the
// state throughout the build.
constexpr const char* kLogFile = "PCIIRT.LOG";
constexpr uint32_t kRomBase = 0xF0000;
constexpr uint32_t kRomSize = 0x10000;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kTableSizeOffset = 6;
constexpr uint32_t kRoutingOptions = 0xB10E;
constexpr uint16_t kRoutingBufferSize = 1024;
constexpr uint16_t kSubsystemRegister = 0x2C;
constexpr int kFunctions = 8;

// The mutex is recursive because the methods call each other while holding it: GetDeviceSlotCount
// leads to CreateDeviceSlotList, which calls ReadIRT, GetSlotEntry and AddDeviceSlotToList, and
// each of them locks again. The image is allocated at full ROM size from the start, so offsets
// below kRomSize stay inside it whichever source fills it.
struct IrtState {
    std::recursive_mutex mutex;
    std::vector<uint8_t> image = std::vector<uint8_t>(kRomSize, 0);
    bool read = false;
    bool available = false;
    uint32_t header = 0;  // offset of the table in the image
    int32_t count = 0;
    DiagsPCI::DeviceSlotRelation relations[DiagsPCI::IRT::kMaxRelations] = {};
    int32_t relation_count = 0;
    bool list_built = false;
    bool log_opened = false;
};

// Allocated once and never deleted, so the state can still be used by code that runs during static
// destruction.
IrtState& state() {
    static IrtState* s = new IrtState;
    return *s;
}

// Opened for each line; the first line of the process starts the file anew.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// It takes no lock of its own; its callers already hold the state mutex. log_opened is set only
// after a successful open, so if the first open fails the next line still truncates the old file.
void log_line(const char* format, ...) {
    if (!zvx::IsUtilityTraceEnabled()) return;
    IrtState& s = state();
    FILE* f = std::fopen(kLogFile, s.log_opened ? "a" : "w");
    if (!f) return;
    s.log_opened = true;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// A short last line is padded to 16 cells so that the text column stays aligned: 20 bytes give one
// full line and one with 4 values and 12 "--" cells.
void hex_dump(const uint8_t* data, uint32_t length) {
    if (!zvx::IsUtilityTraceEnabled()) return;
    for (uint32_t line = 0; line < length; line += 16) {
        const uint32_t n = std::min<uint32_t>(16, length - line);
        std::string text;
        char cell[4];
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < n) std::snprintf(cell, sizeof cell, "%02X ", data[line + i]);
            else std::snprintf(cell, sizeof cell, "-- ");
            text += cell;
            if (i == 7) text += ": ";
        }
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t c = i < n ? data[line + i] : ' ';
            // The byte is unsigned, so values from 0x80 up do not pass the test for control
            // characters and are written as they are.
            text += c < 32 ? '.' : static_cast<char>(c);
        }
        log_line("%s", text.c_str());
    }
}

// Copied rather than read through a pointer because the table may start at an odd offset. The
// header must lie inside the image, which find_in_rom checks before calling.
uint16_t table_size(const IrtState& s) {
    uint16_t size = 0;
    std::memcpy(&size, s.image.data() + s.header + kTableSizeOffset, sizeof size);
    return size;
}

// Entries that a table size names, never more than the image holds after
// the header.
int32_t entries_in(const IrtState& s, uint32_t size) {
    // Without this test the unsigned subtraction below would wrap for a size under 32 and name a
    // huge number of entries.
    if (size < kHeaderSize) return 0;
    const uint32_t room = (kRomSize - s.header - kHeaderSize) / kEntrySize;
    // A size of 112 names (112 - 32) / 16 = 5 entries. With the header at 0xFF00 there is room for
    // (65536 - 65280 - 32) / 16 = 14, so a larger size is cut to 14.
    return static_cast<int32_t>(std::min((size - kHeaderSize) / kEntrySize, room));
}

bool find_in_rom(IrtState& s) {
    log_line("using zvxROMioReadPhysMem to read ROM image");
    if (zvxROMioReadPhysMem(kRomBase, kRomSize, s.image.data()) != kRomSize) return false;
    static constexpr char kSignature[] = "$PIR";
    // The search covers four characters only, because the array's closing zero is not part of the
    // signature.
    const auto at = std::search(s.image.begin(), s.image.end(), kSignature, kSignature + 4);
    if (at == s.image.end()) return false;
    log_line("$PIR signature found");
    s.header = static_cast<uint32_t>(at - s.image.begin());
    // Must come before table_size and entries_in: the first reads inside the header, and the
    // second subtracts the header offset and would wrap.
    if (s.header > kRomSize - kHeaderSize) return false;  // no room for its header
    const uint16_t size = table_size(s);
    s.count = entries_in(s, size);
    hex_dump(s.image.data() + s.header, std::min<uint32_t>(size, kRomSize - s.header));
    return true;
}

// Puts the BIOS entries behind a made-up header at offset 0 so that they read like a table from
// the ROM. For 80 returned bytes the size field becomes 112 and the count 5.
bool ask_pci_bios(IrtState& s) {
    log_line("using Zvx_Int15PCI_EX to read PCI IRT");
    BiosPciCallBlock block{};
    block.regs.eax = kRoutingOptions;
    // The size goes in as the space offered and is read back below as the number of bytes
    // returned, which is clamped to the block before copying.
    block.buffer_size = kRoutingBufferSize;
    if (Zvx_Int15PCI_EX(&block) != 0) return false;
    // A service that is absent answers in AH without carry; only 0 is success.
    if ((block.regs.eax >> 8) & 0xFF) return false;
    const uint32_t size = std::min<uint32_t>(block.buffer_size, sizeof block.data);
    s.header = 0;
    // The image may still hold ROM bytes from the failed search, so the header area is cleared
    // before the size field is written.
    std::fill(s.image.begin(), s.image.begin() + kHeaderSize, 0);
    std::memcpy(s.image.data() + kHeaderSize, block.data, size);
    const uint16_t total = static_cast<uint16_t>(size + kHeaderSize);
    std::memcpy(s.image.data() + kTableSizeOffset, &total, sizeof total);
    s.count = static_cast<int32_t>(size / kEntrySize);
    log_line("Zvx_Int15PCI_EX success reading PCI IRT");
    hex_dump(s.image.data() + kHeaderSize, size);
    return true;
}

void build_list_once(IrtState& s) {
    if (s.list_built) return;
    s.list_built = true;
    DiagsPCI::IRT::CreateDeviceSlotList();
}

}  // namespace

namespace DiagsPCI {

bool IRT::ReadIRT() {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.read) {
        // Set before the attempts, so a failure is remembered too and neither the ROM nor the BIOS
        // is asked again.
        s.read = true;
        s.available = find_in_rom(s);
        if (!s.available) {
            s.count = 0;
            s.available = ask_pci_bios(s);
        }
        if (!s.available) s.count = 0;
    }
    return s.available;
}

int32_t IRT::GetSlotEntryCount() {
    ReadIRT();
    return state().count;
}

bool IRT::GetSlotEntry(int32_t index, SlotEntry& entry) {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    // ReadIRT has to run first, since it sets the count and header offset used here. On failure
    // the caller's entry is left unchanged.
    if (!ReadIRT() || index < 0 || index >= s.count) return false;
    std::memcpy(&entry, s.image.data() + s.header + kHeaderSize + uint32_t(index) * kEntrySize, sizeof entry);
    return true;
}

// The return value is the number of slot entries in the table, not the number of relations added;
// GetDeviceSlotCount gives the latter.
int32_t IRT::CreateDeviceSlotList() {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    log_line("BEGIN EXECUTION OF --- CreateDeviceSlotList ---");
    s.list_built = true;  // a later count does not add the same relations again
    ReadIRT();
    for (int32_t i = 0; i < s.count; ++i) {
        SlotEntry entry{};
        GetSlotEntry(i, entry);
        log_line("entry %d: bus=%u, dev=%u, slot=%u", i, entry.bus, entry.device, entry.slot);
        // The device number sits in the upper five bits of the byte: 0xF8 / 8 = 31.
        const uint16_t device = entry.device / 8;
        for (int function = 0; function < kFunctions; ++function) {
            // Bus 1, device 31, function 2 gives 256 + 248 + 2 = 506, or 0x1FA.
            const uint16_t location = static_cast<uint16_t>(entry.bus * 256 + device * 8 + function);
            uint32_t ids = 0;
            Zvx_PCIReadLong(location, 0, &ids);
            log_line("Zvx_PCIReadLong reports device/vendor %08lx", static_cast<unsigned long>(ids));
            // The vendor id is the low word: 0x12345678 splits into vendor 5678 and device 1234. A
            // failed read leaves 0 and the function is skipped.
            const uint16_t vendor = static_cast<uint16_t>(ids), device_id = static_cast<uint16_t>(ids >> 16);
            if (vendor == 0 || device_id == 0) continue;
            uint32_t subsystem = 0;
            Zvx_PCIReadLong(location, kSubsystemRegister, &subsystem);
            const uint16_t sub_vendor = static_cast<uint16_t>(subsystem), sub_id = static_cast<uint16_t>(subsystem >> 16);
            AddDeviceSlotToList(device_id, vendor, sub_id, sub_vendor, entry.slot);
            log_line("added DeviceID=%04x, VendorID=%04x, SubsystemID=%04x, SubvendorID=%04x, slot=%u", device_id, vendor,
                     sub_id, sub_vendor, entry.slot);
        }
    }
    return s.count;
}

void IRT::AddDeviceSlotToList(uint16_t device_id, uint16_t vendor_id, uint16_t subsystem_id,
                              uint16_t subsystem_vendor_id, uint8_t slot) {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    // Once the array is full, further relations are dropped without a report and the earlier ones
    // stay.
    if (s.relation_count >= kMaxRelations) return;
    // The struct takes each vendor id before its device id, the reverse of the parameter order.
    s.relations[s.relation_count++] = DeviceSlotRelation{vendor_id, device_id, subsystem_vendor_id, subsystem_id, slot};
}

int32_t IRT::GetDeviceSlotCount() {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    build_list_once(s);
    return s.relation_count;
}

bool IRT::GetDeviceSlot(int32_t index, DeviceSlotRelation& relation) {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    build_list_once(s);
    if (index < 0 || index >= s.relation_count) return false;
    relation = s.relations[index];
    return true;
}

bool IRT::GetSlotNumber(uint16_t device_id, uint16_t vendor_id, uint16_t subsystem_id, uint16_t subsystem_vendor_id,
                        uint8_t& slot) {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    build_list_once(s);
    // Zero on the wanted side accepts anything, so a caller may pass just a device id and zeros
    // for the rest. The first relation that fits, in table order, decides the slot.
    auto match = [](uint16_t wanted, uint16_t have) { return wanted == 0 || wanted == have; };
    for (int32_t i = 0; i < s.relation_count; ++i) {
        const DeviceSlotRelation& r = s.relations[i];
        if (match(device_id, r.device_id) && match(vendor_id, r.vendor_id) && match(subsystem_id, r.subsystem_id) &&
            match(subsystem_vendor_id, r.subsystem_vendor_id)) {
            slot = r.slot;
            return true;
        }
    }
    slot = 0;
    return false;
}

}  // namespace DiagsPCI

namespace zvx::hw {

// The image and the relation array keep their old bytes; with both counts at 0 and the read flag
// down they are out of reach until the next read refills them.
void reset_irt_for_test() {
    IrtState& s = state();
    std::lock_guard lock(s.mutex);
    s.read = s.available = s.list_built = false;
    s.count = s.relation_count = 0;
    s.header = 0;
}

}  // namespace zvx::hw
