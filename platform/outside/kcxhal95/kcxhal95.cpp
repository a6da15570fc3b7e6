// Stand-in of the hardware-abstraction library "kcxhal95" over the active
// machine. Ports and physical memory are the machine's; the EISA BIOS
// services are its ROM's interrupt 15h (a simulated machine's; the host has
// none, so they fail); the PCI BIOS is answered from the machine's
// configuration space and the routing table from its "$PIR" table, so
// discovery works on the host as on a simulated machine.
//
// No port and no physical memory is written, and no port read, unless the
// machine lets a test write (Machine::writes_allowed: the host only with
// $VSLDIAG_ALLOW_HW_WRITES=1): port reads then give all ones, writes go
// nowhere. Physical memory reads pass (the host shows only its first MiB,
// the ROM areas, never device memory).
#include "kcxhal95.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t kInt15 = 0x15;
constexpr uint32_t kCarry = 0x1;
constexpr uint8_t kFailed = 0x86;     // the BIOS's "not supported"
constexpr uint8_t kNotFound = 0x86;
constexpr uint32_t kTransferBlock = 512;

// Callers hand in fields of packed records: values go out byte by byte.
template <class T>
void put(T* to, T value) {
    std::memcpy(to, &value, sizeof value);
}

bool reaches_hardware() { return plat::machine().writes_allowed(); }

uint32_t port_in(uint16_t port, unsigned width) {
    uint32_t v = 0xFFFFFFFFu;
    if (!reaches_hardware() || !plat::hw_port_read(port, width, &v)) return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    return v;
}
void port_out(uint16_t port, unsigned width, uint32_t value) {
    if (reaches_hardware()) plat::hw_port_write(port, width, value);
}

// Blocks from pAlloc: where the machine lends memory, a view of it; else a
// low-arena block without a physical address.
struct Block {
    uint32_t phys;
    size_t size;
    bool mapped;
};
std::mutex g_blocks_mutex;
std::map<void*, Block> g_blocks;

// One interrupt 15h call of the EISA BIOS with its transfer block reached
// through a selector of its own.
uint8_t eisa_call(uint8_t function, uint32_t ecx, uint8_t* block, uint32_t* edx = nullptr) {
    plat::Machine& m = plat::machine();
    void* low = plat::low_alloc(kTransferBlock);
    if (!low) return kFailed;
    std::memcpy(low, block, kTransferBlock);
    uint8_t status = kFailed;
    uint16_t selector = 0;
    if (m.gdt_allocate(&selector) == plat::kStatusSuccess) {
        const uint32_t base = plat::low_addr(low), limit = kTransferBlock - 1;
        const uint8_t d[8] = {uint8_t(limit), uint8_t(limit >> 8), uint8_t(base), uint8_t(base >> 8),
                              uint8_t(base >> 16), 0x93, 0x40, uint8_t(base >> 24)};
        plat::BiosRegs r;
        r.eax = 0xD800u | function;
        r.ecx = ecx;
        r.ds = r.es = selector;
        if (m.gdt_set(selector, d) == plat::kStatusSuccess && plat::hw_call_interrupt(kInt15, r)) {
            status = (r.eflags & kCarry) ? uint8_t(r.eax >> 8) : 0;
            if (status == 0) {
                std::memcpy(block, low, kTransferBlock);
                if (edx) *edx = r.edx;
            }
        }
        m.gdt_release(selector);
    }
    plat::low_free(low);
    return status;
}

uint8_t eisa_read(uint8_t function, uint32_t ecx, uint8_t* out, size_t len) {
    uint8_t block[kTransferBlock] = {};
    const uint8_t status = eisa_call(function, ecx, block);
    if (status == 0 && out) std::memcpy(out, block, len);
    return status;
}

uint8_t variable(uint8_t function, const char* name, void* buffer, uint32_t size, bool write) {
    if (!name || !buffer || size > kTransferBlock - kEisaVariableNameSize) return kFailed;
    uint8_t block[kTransferBlock] = {};
    std::strncpy(reinterpret_cast<char*>(block), name, kEisaVariableNameSize - 1);
    if (write) std::memcpy(block + kEisaVariableNameSize, buffer, size);
    const uint8_t status = eisa_call(function, size, block);
    if (status == 0 && !write) std::memcpy(buffer, block + kEisaVariableNameSize, size);
    return status;
}

bool config_read(uint8_t bus, uint8_t devfn, uint8_t reg, unsigned width, uint32_t* v) {
    if (reg % width) return false;
    return plat::hw_pci_read(bus, devfn >> 3, devfn & 7, reg, width, v);
}

}  // namespace

KCX_API uint8_t bInPortBYTE(uint16_t port) { return uint8_t(port_in(port, 1)); }
KCX_API uint16_t wInPortWORD(uint16_t port) { return uint16_t(port_in(port, 2)); }
KCX_API uint32_t dwInPortDWORD(uint16_t port) { return port_in(port, 4); }
KCX_API void OutPortBYTE(uint16_t port, uint8_t value) { port_out(port, 1, value); }
KCX_API void OutPortWORD(uint16_t port, uint16_t value) { port_out(port, 2, value); }
KCX_API void OutPortDWORD(uint16_t port, uint32_t value) { port_out(port, 4, value); }

KCX_API int32_t readPhysMemDword(uint32_t* value, uint32_t phys) {
    uint32_t v = 0;
    if (!value || !plat::hw_mem_read(phys, &v, 4)) return 0;
    put(value, v);
    return 1;
}
KCX_API int32_t writePhysMemDword(uint32_t phys, uint32_t value) {
    return reaches_hardware() && plat::hw_mem_write(phys, &value, 4) ? 1 : 0;
}

KCX_API void* pAlloc(uint32_t size, uint32_t type) {
    (void)type;
    if (size == 0) return nullptr;
    plat::Machine& m = plat::machine();
    uint32_t phys = 0;
    void* p = nullptr;
    bool mapped = false;
    if (m.mem_allocate(size, &phys) && (p = m.mem_map(phys, size)) != nullptr) {
        mapped = true;
    } else {
        phys = 0;
        p = plat::low_alloc(size);
        if (!p) return nullptr;
        plat::debug_output("kcxhal95: the machine lends no physical memory; a block without an address\n");
    }
    std::memset(p, 0, size);
    std::lock_guard g(g_blocks_mutex);
    g_blocks[p] = {phys, size, mapped};
    return p;
}

KCX_API int32_t isFree(void* block) {
    std::lock_guard g(g_blocks_mutex);
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) return 0;
    if (it->second.mapped) plat::machine().mem_unmap(block, it->second.size);
    else plat::low_free(block);
    g_blocks.erase(it);
    return 1;
}

KCX_API uint32_t dwPhysicalAddr(void* block) {
    std::lock_guard g(g_blocks_mutex);
    auto it = g_blocks.find(block);
    return it == g_blocks.end() ? 0 : it->second.phys;
}

KCX_API int32_t isEISABIOSPresent() {
    char sig[4] = {};
    return plat::hw_mem_read(0xFFFD9, sig, 4) && std::memcmp(sig, "EISA", 4) == 0 ? 1 : 0;
}

KCX_API uint8_t Int15_ReadPhysicalSlot(uint8_t slot, uint32_t* id) {
    uint8_t block[kTransferBlock] = {};
    uint32_t edx = 0;
    const uint8_t status = eisa_call(kEisaReadPhysicalSlot, slot, block, &edx);
    if (status == 0 && id) put(id, edx);
    return status;
}
KCX_API uint8_t Int15_ReadSlotConfiguration(uint8_t slot, uint8_t* record) {
    return eisa_read(kEisaReadSlot, slot, record, 12);
}
KCX_API uint8_t Int15_ReadFunctionConfiguration(uint8_t slot, uint8_t function, uint8_t* record) {
    return eisa_read(kEisaReadFunction, uint32_t(function) << 8 | slot, record, 320);
}
KCX_API uint8_t Int15_GetSystemROMDate(uint8_t* buffer) { return eisa_read(kEisaRomDate, 0, buffer, 8); }
KCX_API uint8_t Int15_GetSystemProductId(uint8_t* buffer) { return eisa_read(kEisaProductId, 0, buffer, 16); }
KCX_API uint8_t Int15_GetBinaryEV(const char* name, void* buffer, uint32_t size) {
    return variable(kEisaGetVariable, name, buffer, size, false);
}
KCX_API uint8_t Int15_SetBinaryEV(const char* name, const void* buffer, uint32_t size) {
    return variable(kEisaSetVariable, name, const_cast<void*>(buffer), size, true);
}

KCX_API uint8_t Int1A_PciBiosPresent(uint8_t* buffer) {
    if (!buffer) return kFailed;
    uint32_t v = 0xFFFFFFFFu;
    // Configuration space answers when the host bridge (or any function on
    // bus 0) does.
    bool present = false;
    for (unsigned dev = 0; dev < 32 && !present; ++dev)
        present = plat::hw_pci_read(0, dev, 0, 0, 4, &v) && v != 0xFFFFFFFFu;
    std::memset(buffer, 0, 8);
    if (!present) return kFailed;
    const uint8_t pci[4] = {'P', 'C', 'I', ' '};
    std::memcpy(buffer, pci, 4);
    return 0;
}

KCX_API uint8_t Int1A_FindClassCode(uint16_t index, uint32_t class_code, uint8_t* bus, uint8_t* devfn) {
    unsigned seen = 0;
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned d = 0; d < 32; ++d) {
            for (unsigned f = 0; f < 8; ++f) {
                uint32_t id = 0xFFFFFFFFu, cls = 0;
                if (!plat::hw_pci_read(b, d, f, 0, 4, &id) || id == 0xFFFFFFFFu || id == 0) {
                    if (f == 0) break;
                    continue;
                }
                if (plat::hw_pci_read(b, d, f, 8, 4, &cls) && (cls >> 8) == (class_code & 0xFFFFFF) &&
                    seen++ == index) {
                    if (bus) put(bus, uint8_t(b));
                    if (devfn) put(devfn, uint8_t(d << 3 | f));
                    return 0;
                }
                uint32_t header = 0;
                if (f == 0 && plat::hw_pci_read(b, d, 0, 0x0C, 4, &header) && !((header >> 16) & 0x80)) break;
            }
        }
    }
    return kNotFound;
}

KCX_API uint8_t Int1A_ReadByte(uint8_t bus, uint8_t devfn, uint8_t reg, uint8_t* value) {
    uint32_t v = 0;
    if (!value || !config_read(bus, devfn, reg, 1, &v)) return 0x87;
    put(value, uint8_t(v));
    return 0;
}
KCX_API uint8_t Int1A_ReadWord(uint8_t bus, uint8_t devfn, uint8_t reg, uint16_t* value) {
    uint32_t v = 0;
    if (!value || !config_read(bus, devfn, reg, 2, &v)) return 0x87;
    put(value, uint16_t(v));
    return 0;
}
KCX_API uint8_t Int1A_ReadDWord(uint8_t bus, uint8_t devfn, uint8_t reg, uint32_t* value) {
    uint32_t v = 0;
    if (!value || !config_read(bus, devfn, reg, 4, &v)) return 0x87;
    put(value, v);
    return 0;
}

// The "$PIR" table on a 16-byte boundary of F0000h-FFFFFh: its size at
// offset 6, its slot entries after the 32-byte header.
KCX_API uint8_t Int1A_InterruptRouting(uint8_t* buffer) {
    if (!buffer) return kFailed;
    for (uint32_t at = 0xF0000; at < 0x100000; at += 16) {
        uint8_t head[32];
        if (!plat::hw_mem_read(at, head, 4) || std::memcmp(head, "$PIR", 4) != 0) continue;
        if (!plat::hw_mem_read(at, head, sizeof head)) return kFailed;
        const uint16_t size = uint16_t(head[6] | head[7] << 8);
        if (size < 32) return kFailed;
        const uint32_t entries = (size - 32u) / 16u > 32 ? 32 : (size - 32u) / 16u;
        std::memset(buffer, 0, 32 * 16);
        return plat::hw_mem_read(at + 32, buffer, entries * 16) ? 0 : kFailed;
    }
    return kNotFound;
}
