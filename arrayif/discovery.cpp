// Finding a controller on the EISA or PCI bus and setting up how commands
// reach it, all through the hardware-abstraction library's BIOS services.
#include <cstring>

#include "kcxhal95.h"
#include "krab_library.h"

namespace krab {
namespace {

constexpr uint32_t kArrayClass = 0x018000;   // mass storage, other
constexpr uint32_t kBridgeClass = 0x060400;  // PCI-to-PCI bridge
constexpr unsigned kRoutingEntries = 32;
constexpr char kControllerFunction[] = "MSD,DSKCTL;CTL";
constexpr unsigned kFunctionInfo = 0x22, kFunctionType = 0x23;

// A failed read gives 0, which callers cannot tell from a register that holds 0.
uint16_t config_word(uint8_t bus, uint8_t devfn, uint8_t reg) {
    uint16_t v = 0;
    return Int1A_ReadWord(bus, devfn, reg, &v) == 0 ? v : 0;
}

// Joins the subsystem vendor and subsystem id, the vendor in the high half: 0x1234 and 0x5678 give
// 0x12345678. When both are zero or unreadable, the vendor and device ids take their place.
uint32_t pci_identity(uint8_t bus, uint8_t devfn) {
    const uint32_t sub = uint32_t(config_word(bus, devfn, 0x2C)) << 16 | config_word(bus, devfn, 0x2E);
    if (sub != 0) return sub;
    return uint32_t(config_word(bus, devfn, 0x00)) << 16 | config_word(bus, devfn, 0x02);
}

// The routing entry of a device, by bus and device number.
const uint8_t* routing_entry(const uint8_t* table, uint8_t bus, uint8_t devfn) {
    for (unsigned i = 0; i < kRoutingEntries; ++i) {
        const uint8_t* e = table + 16 * i;
        // The low three bits of devfn are the function number. Masking them lets each function of
        // a device match its one entry: 0x1A and 0x18 are both device 3.
        if (e[0] == bus && (e[1] & 0xF8) == (devfn & 0xF8)) return e;
    }
    return nullptr;
}

// Finds the physical slot number, byte 14 of a routing entry. 0xFF means that the table could not
// be read or does not list the device.
uint8_t pci_slot(uint8_t bus, uint8_t devfn, uint32_t class_code) {
    uint8_t table[kRoutingEntries * 16] = {};
    if (Int1A_InterruptRouting(table) != 0) return 0xFF;
    if (class_code != kArrayClass) {
        const uint8_t* e = routing_entry(table, bus, devfn);
        return e ? e[14] : 0xFF;
    }
    // The controller sits behind its board's own bridge: the bridge's slot.
    for (unsigned index = 0; index < 256; ++index) {
        uint8_t bridge_bus = 0, bridge_devfn = 0, secondary = 0;
        if (Int1A_FindClassCode(uint16_t(index), kBridgeClass, &bridge_bus, &bridge_devfn) != 0) continue;
        // Register 0x19 of a bridge is its secondary bus number, so the bridge wanted is the one
        // whose far side is the controller's bus.
        if (Int1A_ReadByte(bridge_bus, bridge_devfn, 0x19, &secondary) != 0 || secondary != bus) continue;
        if (const uint8_t* e = routing_entry(table, bridge_bus, bridge_devfn)) return e[14];
    }
    return 0xFF;
}

uint16_t io_window(uint8_t bus, uint8_t devfn, uint8_t reg) {
    uint32_t v = 0;
    // Drops the two low flag bits of an I/O base address and keeps 16 bits: 0x0000E001 becomes
    // 0xE000. A failed read gives 0.
    return Int1A_ReadDWord(bus, devfn, reg, &v) == 0 ? uint16_t(v & 0xFFFC) : 0;
}

// The PCI function registered before: one slot can hold several functions,
// and every function the routing table does not list has slot 255.
const ControllerContext* registered_function(const ControllerContext& c) {
    for (const ControllerContext* k : registered_controllers())
        if (k->busType == kBusPci && k->slot == c.slot && k->pciBus == c.pciBus && k->pciDevFn == c.pciDevFn) return k;
    return nullptr;
}

bool memory_window_board(uint32_t id) {
    return id == maker_id(0x4040) || id == maker_id(0x4050) || id == maker_id(0x4051) || id == maker_id(0x4058);
}

// Walks the slot's function records, whose count is byte 6 of the slot record, for a type string
// with the controller prefix. The character after the prefix gives the index: '3' is 0x33 and
// yields 3. Without a match the answer is -1.
int32_t eisa_controller_index(uint8_t slot) {
    uint8_t record[kEisaSlotRecordSize] = {};
    if (Int15_ReadSlotConfiguration(slot, record) != 0) return -1;
    for (unsigned fn = 0; fn < record[6]; ++fn) {
        uint8_t f[kEisaFunctionRecordSize] = {};
        // An unreadable function, or one whose information byte lacks bit 0, is passed over and
        // the search continues.
        if (Int15_ReadFunctionConfiguration(slot, uint8_t(fn), f) != 0 || !(f[kFunctionInfo] & 1)) continue;
        const size_t prefix = sizeof kControllerFunction - 1;
        if (std::memcmp(f + kFunctionType, kControllerFunction, prefix) == 0) return f[kFunctionType + prefix] & 0x0F;
    }
    return -1;
}

}  // namespace

int32_t init_eisa_controller(ControllerContext* context, uint8_t slot) {
    if (!context) return 0;
    // A controller already registered in this slot is copied whole, and the BIOS is not asked
    // again.
    if (const ControllerContext* known = find_controller_at(kBusEisa, slot)) {
        copy_context(context, *known);
        return 1;
    }
    if (isEISABIOSPresent() != 1) return 0;
    context->busType = kBusEisa;
    context->slot = slot;
    uint32_t id = 0;
    const bool read = Int15_ReadPhysicalSlot(slot, &id) == 0;
    // Bus type and slot are already stored by now, so a failed read returns 0 but leaves them
    // changed in the caller's context.
    if (read) context->boardId = id;
    return read ? 1 : 0;
}

int32_t find_pci_controller(ControllerContext* context, uint8_t index, uint32_t class_code, uint32_t identity) {
    if (!context) return 0;
    uint8_t present[8] = {};
    Int1A_PciBiosPresent(present);
    // The four bytes spell "PCI ", the signature a PCI BIOS returns.
    if (!(present[0] == 0x50 && present[1] == 0x43 && present[2] == 0x49 && present[3] == 0x20)) return 0;
    context->busType = kBusPci;
    uint8_t matches = 0;
    for (unsigned search = 0; search < 256; ++search) {
        uint8_t bus = 0, devfn = 0;
        // Class searches are numbered from 0 without gaps, so the first failure means no further
        // functions of this class.
        if (Int1A_FindClassCode(uint16_t(search), class_code, &bus, &devfn) != 0) return 0;
        // The identity is written for each candidate, so after an unsuccessful search the context
        // may hold that of the last one examined.
        context->boardId = pci_identity(bus, devfn);
        if (context->boardId != identity) continue;
        // The index counts matching boards only, from 0: index 1 passes over the first match and
        // takes the second.
        if (matches++ != index) continue;
        context->pciVendorId = config_word(bus, devfn, 0x00);
        context->pciDeviceId = config_word(bus, devfn, 0x02);
        context->pciBus = bus;
        context->pciDevFn = devfn;
        context->slot = pci_slot(bus, devfn, class_code);
        // Must follow the slot, bus and devfn assignments, because registered_function compares
        // all three.
        if (const ControllerContext* known = registered_function(*context)) copy_context(context, *known);
        return 1;
    }
    return 0;  // a wrapped search index ends the search
}

void set_controller_interface(uint16_t client_id, ControllerContext* context, uint32_t kind) {
    // A context with a handle is left as it is.
    if (!context || context->handle != 0) return;
    context->clientId = client_id;
    context->fcHost = 0;
    // The board's identity outranks the caller: a memory-window board gets the memory kind even if
    // ports were asked for.
    context->interfaceKind = memory_window_board(context->boardId) ? uint32_t(kKindPciMemory) : kind;
    switch (context->interfaceKind) {
    case kKindEisaMailbox:
        // EISA gives each slot its own 4 KB of I/O space: slot 3 gets 0x3000, and the second base
        // is 0x3400.
        context->ioBase = uint16_t((context->slot & 0x0F) * 0x1000);
        context->ioBase2 = uint16_t(context->ioBase + 0x400);
        context->timeoutMs = 0;
        break;
    case kKindPciPorts: {
        // The two windows are neighbouring base address registers: 0x10 and 0x14, or 0x14 and 0x18
        // for this one board.
        const uint8_t first = context->boardId == maker_id(0xA0FC) ? 0x14 : 0x10;
        context->ioBase = io_window(context->pciBus, context->pciDevFn, first);
        context->ioBase2 = io_window(context->pciBus, context->pciDevFn, uint8_t(first + 4));
        context->timeoutMs = 0;
        break;
    }
    case kKindPciMemory: {
        uint32_t base = 0;
        const uint8_t reg = context->boardId == maker_id(0x4040) ? 0x14 : 0x10;
        context->memoryBase = Int1A_ReadDWord(context->pciBus, context->pciDevFn, reg, &base) == 0 ? base : 0;
        context->timeoutMs = 0;
        break;
    }
    case kKindFcArray:
        context->timeoutMs = 10000;
        context->ioBase = context->ioBase2 = 0;
        break;
    default:
        break;
    }
    // Set for every kind, so -1 stands both for a PCI controller and for an EISA slot without a
    // matching function.
    context->eisaCtlIndex = -1;
    if (context->busType == kBusEisa) context->eisaCtlIndex = eisa_controller_index(context->slot);
}

}  // namespace krab
