// Stand-in for the Windows 9x helper library "ZVX_TH32.DLL". It maps
// physical memory and runs real-mode interrupts on the active machine, and
// reads SPD bytes, the chassis serial number and the asset tag (its system
// id number) through the ROM's interrupt 15h services there; a machine
// without them gives 0. It keeps no serial number in CMOS (always 0).
#include "zvx_th32.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/hardware.h"
#include "platform/memory.h"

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

// The handler reaches the buffer through a selector of its own, as the
// real-mode code of a 9x thunk reaches its transfer buffer.
bool buffered_interrupt(uint8_t interrupt, Th32Registers* regs, void* buffer, uint32_t size) {
    if (!regs || !buffer || size == 0 || size > kMaxInterruptBuffer) return false;
    void* low = plat::low_alloc(size);
    if (!low) return false;
    std::memcpy(low, buffer, size);
    plat::Machine& m = plat::machine();
    uint16_t selector = 0;
    bool done = false;
    if (m.gdt_allocate(&selector) == plat::kStatusSuccess) {
        uint8_t descriptor[8];
        data_descriptor(plat::low_addr(low), size, descriptor);
        if (m.gdt_set(selector, descriptor) == plat::kStatusSuccess) {
            plat::BiosRegs b = to_bios(*regs);
            b.ds = b.es = selector;
            b.esi = b.edi = 0;
            if (plat::hw_call_interrupt(interrupt, b)) {
                const uint16_t ds = regs->ds, es = regs->es;
                from_bios(b, regs);
                regs->ds = ds;
                regs->es = es;
                std::memcpy(buffer, low, size);
                done = true;
            }
        }
        m.gdt_release(selector);
    }
    plat::low_free(low);
    return done;
}

// One ROM configuration call with its 80-byte data area; true when the
// ROM answered without carry.
constexpr uint8_t kInt15 = 0x15;
constexpr uint32_t kCarryFlag = 0x1;
constexpr uint32_t kDataArea = 80;
bool rom_call(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint8_t data[kDataArea]) {
    Th32Registers r{};
    r.eax = eax;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    return buffered_interrupt(kInt15, &r, data, kDataArea) && !(r.eflags & kCarryFlag);
}

constexpr uint32_t kSpdFunction = 0xE827;
constexpr uint32_t kReadSerialFunction = 0xE819;
constexpr uint32_t kWriteSerialFunction = 0xE81A;
constexpr uint32_t kFeatureFunction = 0xE845;
constexpr uint32_t kAssetTagIndex = 0x25;
constexpr size_t kSerialMax = 16;

// SPD bytes move one data area at a time: from `in` when writing, into
// `out` when reading.
bool spd_transfer(const uint8_t* in, uint8_t* out, uint8_t device, uint16_t offset, uint16_t count) {
    if (!in && !out) return false;
    const uint32_t operation = in ? 1 : 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk = std::min<uint32_t>(kDataArea, count - done);
        uint8_t data[kDataArea] = {};
        if (in) std::memcpy(data, in + done, chunk);
        if (!rom_call(kSpdFunction, operation << 8 | device, chunk, offset + done, data)) return false;
        if (out) std::memcpy(out + done, data, chunk);
        done += chunk;
    }
    return true;
}

}  // namespace

TH32_EXPORT int32_t GetChassisSerialNumber32(char* text, uint32_t size) {
    if (!text || size == 0) return 0;
    uint8_t data[kDataArea] = {};
    if (!rom_call(kReadSerialFunction, 0, 0, 0, data) || data[0] == 0 || data[0] > kSerialMax) return 0;
    const size_t n = std::min<size_t>(data[0], size - 1);
    std::memcpy(text, data + 1, n);
    text[n] = '\0';
    return 1;
}

TH32_EXPORT int32_t WriteChassisSerialNumber32(const char* text) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n == 0 || n > kSerialMax) return 0;
    uint8_t data[kDataArea] = {static_cast<uint8_t>(n)};
    std::memcpy(data + 1, text, n);
    uint8_t sum = 0;
    for (size_t i = 0; i <= kSerialMax; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    data[kSerialMax + 1] = sum;
    return rom_call(kWriteSerialFunction, 0, 0, 0, data) ? 1 : 0;
}

TH32_EXPORT int32_t WriteSerialNumberToCMOS32(uint32_t) { return 0; }

TH32_EXPORT int32_t GetSystemIdNumber32(char* text) {
    if (!text) return 0;
    uint8_t data[kDataArea] = {};
    if (!rom_call(kFeatureFunction, 0, kAssetTagIndex, 0, data)) return 0;
    const size_t n = std::min<size_t>(strnlen(reinterpret_cast<const char*>(data + 1), data[0]),
                                      TH32_SYSTEM_ID_SIZE - 1);
    std::memcpy(text, data + 1, n);
    text[n] = '\0';
    return 1;
}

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

TH32_EXPORT int32_t ReadSPDBytes32(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    return buffer && spd_transfer(nullptr, buffer, device, offset, count) ? 1 : 0;
}

TH32_EXPORT int32_t WriteSPDBytes32(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    return buffer && spd_transfer(buffer, nullptr, device, offset, count) ? 1 : 0;
}

TH32_EXPORT int32_t SimulateRealInterrupt32(uint8_t interrupt, Th32Registers* regs) {
    if (!regs) return 0;
    plat::BiosRegs b = to_bios(*regs);
    if (!plat::hw_call_interrupt(interrupt, b)) return 0;
    from_bios(b, regs);
    return 1;
}

#ifndef TH32_WITHOUT_BUFFERED_INTERRUPT
TH32_EXPORT int32_t SimulateRealInterruptWithBuffer32(uint8_t interrupt, Th32Registers* regs, void* buffer,
                                                      uint32_t size) {
    return buffered_interrupt(interrupt, regs, buffer, size) ? 1 : 0;
}
#endif
