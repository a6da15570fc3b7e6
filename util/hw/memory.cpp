// Real-mode memory (routed) and 32-bit physical memory (NT driver only).
#include <map>
#include <mutex>
#include <utility>

#include "hw/binding.h"
#include "hw/devices.h"
#include "hw/memory_span.h"
#include "hw/routes.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

namespace {

// Code the 9x device serves for a 32-bit read at a far pointer; the NT
// driver answers it as unknown.
constexpr uint32_t kPeekLong32Addr = vslzvx::IOCTL_VSL9X_PEEK_LONG32;

uint16_t peek(uint32_t code, uint16_t segment, uint16_t offset, const char* name) {
    const vslzvx::RealModeMemRequest request{segment, offset, 0};
    uint16_t reply = 0;
    if (!zvx::hw::routed_request(code, &request, sizeof request, &reply, sizeof reply, name)) return 0;
    return reply;
}

bool poke(uint32_t code, uint16_t segment, uint16_t offset, uint16_t value, const char* name) {
    const vslzvx::RealModeMemRequest request{segment, offset, value};
    return zvx::hw::routed_request(code, &request, sizeof request, nullptr, 0, name);
}

// Mappings of physical ranges, one per range: callers map the same ROM
// areas again and again and never release them, so a second call reuses
// the first mapping. They go when the library is uninitialised.
struct Mappings {
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint32_t>, void*> by_range;
};

Mappings& mappings() {
    static Mappings* m = new Mappings;
    return *m;
}

// The NT driver's mapping of a physical range, or null. A refusal is
// reported under `name`; without one it is quiet, for callers that fall
// back to peeks.
void* map_physical(uint32_t address, uint32_t length, const char* name) {
    const plat::Handle driver = zvx::hw::nt_driver();
    if (driver == plat::kInvalidHandle) return nullptr;
    vslzvx::PhysMemRequest request{};
    request.address = address;
    request.length = length;
    uint32_t returned = 0;
    if (name ? zvx::hw::nt_request(vslzvx::IOCTL_VSLZVX_MAP_PHYSICAL, &request, sizeof request, &request,
                                   sizeof request, name) != 0
             : !zvx::device_control(driver, vslzvx::IOCTL_VSLZVX_MAP_PHYSICAL, &request, sizeof request, &request,
                                    sizeof request, &returned))
        return nullptr;
    return plat::from_low_addr<void>(request.mapped);
}

}  // namespace

namespace zvx::hw {

MemorySpan::MemorySpan(uint32_t address, uint32_t length) : address_(address), length_(length) {
    if (length == 0 || !on_nt_route()) return;
    mapped_ = static_cast<const uint8_t*>(map_physical(address, length, nullptr));
}

MemorySpan::~MemorySpan() {
    if (mapped_) plat::hw_mem_unmap(const_cast<uint8_t*>(mapped_), length_);
}

void release_physical_mappings() {
    Mappings& m = mappings();
    std::lock_guard lock(m.mutex);
    for (const auto& [range, address] : m.by_range) plat::hw_mem_unmap(address, range.second);
    m.by_range.clear();
}

}  // namespace zvx::hw

extern "C" {

uint8_t Zvx_PeekByte(uint16_t segment, uint16_t offset) {
    return static_cast<uint8_t>(peek(vslzvx::IOCTL_VSLZVX_PEEK_BYTE, segment, offset, "Zvx_PeekByte"));
}

uint16_t Zvx_PeekWord(uint16_t segment, uint16_t offset) {
    return peek(vslzvx::IOCTL_VSLZVX_PEEK_WORD, segment, offset, "Zvx_PeekWord");
}

bool Zvx_PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    return poke(vslzvx::IOCTL_VSLZVX_POKE_BYTE, segment, offset, value, "Zvx_PokeByte");
}

bool Zvx_PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    return poke(vslzvx::IOCTL_VSLZVX_POKE_WORD, segment, offset, value, "Zvx_PokeWord");
}

uint32_t Zvx_PeekLong32Addr(uint32_t far_pointer) {
    const vslzvx::RealModeMemRequest request{static_cast<uint16_t>(far_pointer >> 16),
                                             static_cast<uint16_t>(far_pointer & 0xFFFF), 0};
    uint32_t reply = 0;
    if (!zvx::hw::routed_request(kPeekLong32Addr, &request, sizeof request, &reply, sizeof reply,
                                 "Zvx_PeekLong32Addr"))
        return 0;
    return reply;
}

uint32_t Zvx_Peek32Addr(uint32_t address, uint32_t width) {
    vslzvx::PhysMemRequest request{};
    request.address = address;
    request.width = width;
    if (zvx::hw::nt_request(vslzvx::IOCTL_VSLZVX_PEEK32, &request, sizeof request, &request, sizeof request,
                            "Zvx_Peek32Addr") != 0)
        return 0;
    return request.value;
}

uint32_t Zvx_Poke32Addr(uint32_t address, uint32_t value, uint32_t width) {
    vslzvx::PhysMemRequest request{};
    request.address = address;
    request.value = value;
    request.width = width;
    zvx::hw::nt_request(vslzvx::IOCTL_VSLZVX_POKE32, &request, sizeof request, &request, sizeof request,
                        "Zvx_Poke32Addr");
    return 0;
}

void* Zvx_MapPhysicalMemory32(uint32_t address, uint32_t length) {
    Mappings& m = mappings();
    std::lock_guard lock(m.mutex);
    auto it = m.by_range.find({address, length});
    if (it != m.by_range.end()) return it->second;
    // The failure report names the poke, as callers' logs always have.
    void* mapped = map_physical(address, length, "Zvx_Poke32Addr");
    if (mapped) m.by_range[{address, length}] = mapped;
    return mapped;
}

}  // extern "C"
