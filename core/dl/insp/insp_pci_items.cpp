/*
 * Walks the PCI configuration space by bus, device and function and writes a block of items for
 * the functions it finds. The rule file is read once before the walk, and its list is passed to
 * describe for each function. A block holds ids, class texts, the address parts, a dump of the
 * first 64 configuration bytes and, at factory levels, the slot. Verification items follow at the
 * block's end, from the slot and from the rules that match. The walk remembers the last pair of
 * ids to recognise repeats.
 */
#include "insp_pci_items.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hrv_list.h"
#include "insp_pci_names.h"
#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kArch = kArchitecture;
constexpr unsigned kLastBus = 15, kDevices = 32, kFunctions = 8;
constexpr uint32_t kFactoryLevels = 4 | 8;
constexpr uint16_t kAnyId = 0xFFFF;
constexpr size_t kRuleTextSize = 128;
constexpr uint32_t kRuleSectionListSize = 4096;
constexpr uint16_t kSubVendorOffset = 0x2C, kSubDeviceOffset = 0x2E;
constexpr uint8_t kSlotSystemBoard = 0;

struct PciRule {
    char name[kRuleTextSize];
    uint16_t vendor, device, sub_vendor, sub_device;
    char type[kRuleTextSize];
    uint32_t matches;
};

std::string rule_text(const char* section, const char* key, const char* fallback) {
    char value[kRuleTextSize] = {};
    ReadIniString(section, key, fallback, value, sizeof value, kPciRuleFile);
    value[kRuleTextSize - 1] = '\0';
    return value;
}

// Reads a hexadecimal id; a missing key becomes 0xFFFF. For the two sub ids that means any value,
// but a rule without VendorID or DeviceID matches nothing, because the walk drops functions whose
// ids are 0xFFFF. Text that is not hexadecimal gives 0.
uint16_t rule_id(const char* section, const char* key) {
    return static_cast<uint16_t>(std::strtoul(rule_text(section, key, "FFFF").c_str(), nullptr, 16));
}

void read_rules(TTypeList<PciRule>& rules) {
    std::vector<char> list(kRuleSectionListSize, '\0');
    ReadIniString(nullptr, nullptr, "", list.data(), kRuleSectionListSize, kPciRuleFile);
    // Two zero bytes at the end guarantee the loop an empty name to stop at, even for a list cut
    // off by the buffer size.
    list.back() = list[kRuleSectionListSize - 2] = '\0';
    for (const char* p = list.data(); *p; p += std::strlen(p) + 1) {
        // Zeroed first: the copies below write at most size - 1 characters, so the remaining zero
        // byte ends the name and the type.
        PciRule rule{};
        std::strncpy(rule.name, p, sizeof rule.name - 1);
        rule.vendor = rule_id(p, "VendorID");
        rule.device = rule_id(p, "DeviceID");
        rule.sub_vendor = rule_id(p, "SubVendorID");
        rule.sub_device = rule_id(p, "SubSystemID");
        std::strncpy(rule.type, rule_text(p, "Type", "Undetermined").c_str(), sizeof rule.type - 1);
        rules.Add(rule);
    }
}

// Gives the slot of the first routing table entry for this bus and device, or nothing when none
// fits. An entry that can't be read is skipped without ending the search.
std::optional<uint8_t> find_slot(unsigned bus, unsigned device) {
    const int32_t count = DiagsPCI::IRT::GetSlotEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        DiagsPCI::SlotEntry entry{};
        if (!DiagsPCI::IRT::GetSlotEntry(i, entry)) continue;
        // The entry keeps the device number in its upper five bits: 0x50 >> 3 is device 10.
        if (entry.bus == bus && (entry.device >> 3) == device) return entry.slot;
    }
    return std::nullopt;
}

void describe(ItemSink& sink, uint16_t address, uint16_t vendor, uint16_t device, uint32_t user_level,
              TTypeList<PciRule>& rules) {
    uint16_t sub_vendor = 0, sub_device = 0;
    uint8_t base = 0, sub = 0;
    Zvx_PCIReadWord(address, kSubVendorOffset, &sub_vendor);
    Zvx_PCIReadWord(address, kSubDeviceOffset, &sub_device);
    Zvx_PCIReadByte(address, 0x0B, &base);
    Zvx_PCIReadByte(address, 0x0A, &sub);
    // The address packs bus, device and function into 8, 5 and 3 bits: 0x0218 is bus 2, device 3,
    // function 0.
    const unsigned bus = address >> 8, dev = address >> 3 & 0x1F, fn = address & 7;

    if (const char* name = Zvx_PCIVendorName(vendor)) sink.item_id(kArch, 0, 2000, name, 1);
    sink.item_id(kArch, 0, 2144, format("0x%04X", vendor), 1);
    sink.item_id(kArch, kArch, 2031, format("0x%04X", sub_vendor), 1);
    if (const char* name = Zvx_PCIDeviceName(vendor, device)) sink.item_id(kArch, 0, 2030, name, 1);
    sink.item_id(kArch, 0, 2145, format("0x%04X", device), 1);
    sink.item_id(kArch, kArch, 2032, format("0x%04X", sub_device), 1);
    const uint32_t base_text = pci_base_class_text(base);
    sink.item_id(kArch, 0, 2001, base_text ? sink.text(base_text) : format("0x%02X", base), 1);
    // The lookup needs base class and sub-class together, since a sub-class number means something
    // else under each base class. A pair without a text shows the bare sub-class number instead.
    const uint32_t sub_text = pci_subclass_text(static_cast<uint16_t>(base << 8 | sub));
    sink.item_id(kArch, 0, 2002, sub_text ? sink.text(sub_text) : format("0x%02X", sub), 1);
    sink.item_id(kArch, kArch, 2079, format("0x%04X", address), 1);
    sink.item_id(kArch, 0, 2141, format("0x%02X", bus), 1);
    sink.item_id(kArch, 0, 2142, format("0x%02X", dev), 1);
    sink.item_id(kArch, 0, 2143, format("0x%02X", fn), 1);

    std::optional<uint8_t> slot;
    // Below the factory levels slot stays empty, which drops both the slot item here and the
    // slot's verification item further down.
    if (user_level & kFactoryLevels) slot = find_slot(bus, dev);
    if (slot) sink.item_id(kArch, 0, 2556, *slot == kSlotSystemBoard ? sink.text(2271) : format("%d", *slot), 1);

    sink.heading_id(kArch, kArch, 2003, 1);
    sink.heading(kArch, kArch, "x :  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F", 1);
    uint8_t header[64] = {};
    for (uint16_t i = 0; i < 16; ++i) {
        uint32_t dword = 0;
        Zvx_PCIReadLong(address, static_cast<uint16_t>(i * 4), &dword);
        // Takes the lowest byte first, so the dump shows bytes in configuration space order:
        // 0x12348086 becomes 86 80 34 12.
        for (int b = 0; b < 4; ++b) header[i * 4 + b] = static_cast<uint8_t>(dword >> (8 * b));
    }
    for (int row = 0; row < 4; ++row) {
        std::string line = format("%Xx:", row);
        // The first cell has one space less than the others, which puts the low digit of each byte
        // under its column number in the heading.
        for (int c = 0; c < 16; ++c) line += format(c ? "  %02X" : " %02X", header[row * 16 + c]);
        sink.heading(kArch, kArch, line, 1);
    }
    sink.blank(kArch, 0, 1);

    if (slot) {
        // Key and value patterns come from the string table, so each of those texts must hold a
        // conversion that fits its one integer argument.
        const std::string key = format(sink.text(2598).c_str(), *slot);
        const std::string value =
            format(sink.text(2596).c_str(), vendor) + format(sink.text(2597).c_str(), device);
        sink.verification(sink.text(2595), key, value);
    }
    // There is no stop at the first match: a device that fits several rules gets an item for each.
    for (uint32_t i = 0; i < rules.GetCount(); ++i) {
        PciRule& rule = *rules.At(i);
        if (rule.vendor != vendor || rule.device != device) continue;
        if (rule.sub_vendor != kAnyId && rule.sub_vendor != sub_vendor) continue;
        if (rule.sub_device != kAnyId && rule.sub_device != sub_device) continue;
        ++rule.matches;
        sink.verification(rule.name, "Type", rule.type);
    }
}

}  // namespace

void add_pci_devices(ItemSink& sink, uint32_t user_level) {
    // Without PCI access nothing is written, not even the heading, and the rule file isn't read.
    if (!Zvx_PCIAvailable()) return;
    TTypeList<PciRule> rules;
    read_rules(rules);
    sink.heading_id(kArch, 0, 2140);
    sink.blank(kArch, 0, 1);
    uint16_t last_vendor = 0, last_device = 0;
    uint16_t index = 0;
    for (unsigned bus = 0; bus <= kLastBus; ++bus)
        for (unsigned dev = 0; dev < kDevices; ++dev)
            for (unsigned fn = 0; fn < kFunctions; ++fn) {
                // Bus 1, device 2, function 3 gives 0x0113; the largest value, 0x0FFF, fits the 16
                // bits easily.
                const uint16_t address = static_cast<uint16_t>(bus << 8 | dev << 3 | fn);
                uint16_t vendor = 0, device = 0;
                if (Zvx_PCIReadWord(address, 0, &vendor) != ZVX_PCI_SUCCESSFUL ||
                    Zvx_PCIReadWord(address, 2, &device) != ZVX_PCI_SUCCESSFUL)
                    continue;
                // An absent function reads as 0xFFFF. Dropping 0 as well keeps the first device
                // found from equalling the starting values of last_vendor and last_device and
                // being taken for a repeat.
                if (vendor == 0 || vendor == 0xFFFF || device == 0 || device == 0xFFFF) continue;
                if (vendor == last_vendor && device == last_device) {
                    // A second function with the same ids is the one the
                    // unit search gives for the next index.
                    uint16_t found = 0;
                    if (Zvx_PCIUnitSearch(vendor, device, ++index, &found) == ZVX_PCI_SUCCESSFUL)
                        describe(sink, found, vendor, device, user_level, rules);
                } else {
                    last_vendor = vendor;
                    last_device = device;
                    // Index 0 stands for the function described here, so a following one with the
                    // same ids searches for index 1, the next for 2.
                    index = 0;
                    describe(sink, address, vendor, device, user_level, rules);
                }
            }
}

}  // namespace insp
