// Stand-in for the Windows 9x helper library "ZVX_TH32.DLL". It has no
// source for serial numbers, system ids or SPD bytes and says so (0); it
// maps physical memory and runs real-mode interrupts on the active machine.
#include "zvx_th32.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/hardware.h"
#include "platform/memory.h"
#include "real_mode.h"

#define TH32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kMaxInterruptBuffer = 0x10000;
// A 32-bit writable data segment, present, ring 0.
constexpr uint8_t kDataAccess = 0x93;
constexpr uint8_t kDataFlags = 0x40;

// Every mapping made is released by its unmap, or when the library goes.
struct Mappings {
    std::mutex mutex;
    std::map<uint32_t, uint32_t> length_by_linear;
    ~Mappings() {
        for (const auto& [linear, length] : length_by_linear)
            plat::hw_mem_unmap(reinterpret_cast<void*>(uintptr_t(linear)), length);
    }
};
Mappings g_mappings;

plat::BiosRegs to_bios(const Th32Registers& r) {
    plat::BiosRegs b;
    b.eax = r.eax;
    b.ebx = r.ebx;
    b.ecx = r.ecx;
    b.edx = r.edx;
    b.edi = r.edi;
    b.esi = r.esi;
    b.ds = r.ds;
    b.es = r.es;
    b.eflags = r.eflags;
    return b;
}

void from_bios(const plat::BiosRegs& b, Th32Registers* r) {
    r->eax = b.eax;
    r->ebx = b.ebx;
    r->ecx = b.ecx;
    r->edx = b.edx;
    r->edi = b.edi;
    r->esi = b.esi;
    r->ds = b.ds;
    r->es = b.es;
    r->eflags = b.eflags;
}

#ifndef TH32_WITHOUT_BUFFERED_INTERRUPT
void data_descriptor(uint32_t base, uint32_t size, uint8_t d[8]) {
    const uint32_t limit = size - 1;
    d[0] = uint8_t(limit);
    d[1] = uint8_t(limit >> 8);
    d[2] = uint8_t(base);
    d[3] = uint8_t(base >> 8);
    d[4] = uint8_t(base >> 16);
    d[5] = kDataAccess;
    d[6] = uint8_t(kDataFlags | ((limit >> 16) & 0x0F));
    d[7] = uint8_t(base >> 24);
}
#endif

}  // namespace

TH32_EXPORT int32_t GetChassisSerialNumber32(char*, uint32_t) { return 0; }
TH32_EXPORT int32_t WriteChassisSerialNumber32(const char*) { return 0; }
TH32_EXPORT int32_t WriteSerialNumberToCMOS32(uint32_t) { return 0; }
TH32_EXPORT int32_t GetSystemIdNumber32(char*) { return 0; }

TH32_EXPORT int32_t MapPhysicalAddress32(uint32_t physical, uint32_t length, uint32_t* linear) {
    if (!linear || length == 0) return 0;
    void* p = plat::hw_mem_map(physical, length);
    if (!p) return 0;
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(p));
    std::lock_guard lock(g_mappings.mutex);
    g_mappings.length_by_linear[address] = length;
    *linear = address;
    return 1;
}

TH32_EXPORT int32_t UnMapPhysicalAddress32(uint32_t linear) {
    uint32_t length = 0;
    {
        std::lock_guard lock(g_mappings.mutex);
        auto it = g_mappings.length_by_linear.find(linear);
        if (it == g_mappings.length_by_linear.end()) return 0;
        length = it->second;
        g_mappings.length_by_linear.erase(it);
    }
    plat::hw_mem_unmap(reinterpret_cast<void*>(uintptr_t(linear)), length);
    return 1;
}

TH32_EXPORT uint32_t GetPhysicalAddrFromLinear32(uint32_t linear) {
    uint32_t physical = 0;
    if (!plat::machine().mem_physical_of(reinterpret_cast<const void*>(uintptr_t(linear)), &physical)) return 0;
    return physical;
}

TH32_EXPORT int32_t ReadSPDBytes32(uint8_t*, uint8_t, uint16_t, uint16_t) { return 0; }
TH32_EXPORT int32_t WriteSPDBytes32(const uint8_t*, uint8_t, uint16_t, uint16_t) { return 0; }

TH32_EXPORT int32_t SimulateRealInterrupt32(uint8_t interrupt, Th32Registers* regs) {
    if (!regs) return 0;
    plat::BiosRegs b = to_bios(*regs);
    if (!th32::call_interrupt(interrupt, b)) return 0;
    from_bios(b, regs);
    return 1;
}

#ifndef TH32_WITHOUT_BUFFERED_INTERRUPT
// The handler reaches the buffer through a selector of its own, as the
// real-mode code of a 9x thunk reaches its transfer buffer.
TH32_EXPORT int32_t SimulateRealInterruptWithBuffer32(uint8_t interrupt, Th32Registers* regs, void* buffer,
                                                      uint32_t size) {
    if (!regs || !buffer || size == 0 || size > kMaxInterruptBuffer) return 0;
    void* low = plat::low_alloc(size);
    if (!low) return 0;
    std::memcpy(low, buffer, size);
    plat::Machine& m = plat::machine();
    uint16_t selector = 0;
    int32_t result = 0;
    if (m.gdt_allocate(&selector) == plat::kStatusSuccess) {
        uint8_t descriptor[8];
        data_descriptor(plat::low_addr(low), size, descriptor);
        if (m.gdt_set(selector, descriptor) == plat::kStatusSuccess) {
            plat::BiosRegs b = to_bios(*regs);
            b.ds = b.es = selector;
            b.esi = b.edi = 0;
            if (th32::call_interrupt(interrupt, b)) {
                const uint16_t ds = regs->ds, es = regs->es;
                from_bios(b, regs);
                regs->ds = ds;
                regs->es = es;
                std::memcpy(buffer, low, size);
                result = 1;
            }
        }
        m.gdt_release(selector);
    }
    plat::low_free(low);
    return result;
}
#endif
