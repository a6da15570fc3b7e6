#include "sim/phys_memory.h"

#include <sys/mman.h>

#include <cstring>

namespace sim {

namespace {
constexpr uint32_t kOneMiB = 0x100000;
constexpr uint32_t kPage = 4096;

// Room below 2 GiB: first from 256 MiB up to 1 GiB, where the process keeps
// nothing and which the window MAP_32BIT hands out (1 to 2 GiB, shared by
// every other 32-bit user) leaves alone, so that several machines of some
// hundred MB fit at once; else in that window.
void* map_low(uint64_t len) {
    constexpr uint64_t kFrom = 0x10000000, kTo = 0x40000000, kStep = 0x1000000;
    const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    for (uint64_t at = kFrom; at + len <= kTo; at += kStep) {
        void* want = reinterpret_cast<void*>(at);
        void* p = ::mmap(want, len, prot, flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == want) return p;
        if (p != MAP_FAILED) ::munmap(p, len);  // a kernel that took the address as a hint
    }
    return ::mmap(nullptr, len, prot, flags | MAP_32BIT, -1, 0);
}
}  // namespace

PhysMemory::PhysMemory(uint32_t size) {
    uint64_t rounded = (uint64_t(size) + kPage - 1) / kPage * kPage;
    if (rounded == 0 || rounded > 0x80000000u) return;
    void* p = map_low(rounded);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);
    size_ = static_cast<uint32_t>(rounded);
    alloc_top_ = size_;
}

PhysMemory::~PhysMemory() {
    if (base_) ::munmap(base_, size_);
}

bool PhysMemory::read(uint32_t phys, void* buf, size_t len) const {
    if (!contains(phys, len)) return false;
    if (!touches(phys, len)) {
        if (len) std::memcpy(buf, base_ + phys, len);
        return true;
    }
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < len; ++i) {
        const uint32_t at = storage_of(phys + static_cast<uint32_t>(i));
        out[i] = at < size_ ? stored(at, base_[at]) : 0xFF;
    }
    return true;
}

bool PhysMemory::write(uint32_t phys, const void* buf, size_t len) {
    if (!contains(phys, len)) return false;
    if (!touches(phys, len)) {
        if (len) std::memcpy(base_ + phys, buf, len);
        return true;
    }
    const auto* in = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < len; ++i) write_byte(phys + static_cast<uint32_t>(i), in[i]);
    return true;
}

bool PhysMemory::faulty(uint32_t phys, size_t len) const {
    auto overlaps = [&](uint32_t start, uint32_t n) {
        return uint64_t{start} < uint64_t{phys} + len && uint64_t{phys} < uint64_t{start} + n;
    };
    for (const MemoryFault& f : faults_) {
        const uint32_t n = f.kind == MemoryFault::Kind::Alias ? f.size : 4;
        if (overlaps(f.address, n) || (f.kind != MemoryFault::Kind::Stuck && overlaps(f.other, n))) return true;
    }
    return false;
}

// A write can reach a victim or an alias's cells elsewhere, and a read can
// come from them, so only the range's own fault addresses matter here.
bool PhysMemory::touches(uint32_t phys, size_t len) const { return !faults_.empty() && faulty(phys, len); }

uint32_t PhysMemory::storage_of(uint32_t phys) const {
    for (const MemoryFault& f : faults_)
        if (f.kind == MemoryFault::Kind::Alias && phys >= f.address && phys - f.address < f.size)
            return f.other + (phys - f.address);
    return phys;
}

// A byte as the cell that stores it reads: its stuck bits forced.
uint8_t PhysMemory::stored(uint32_t at, uint8_t value) const {
    for (const MemoryFault& f : faults_) {
        if (f.kind != MemoryFault::Kind::Stuck || at < f.address || at - f.address >= 4) continue;
        const unsigned shift = 8 * (at - f.address);
        const auto mask = static_cast<uint8_t>(f.mask >> shift);
        value = static_cast<uint8_t>((value & ~mask) | (static_cast<uint8_t>(f.value >> shift) & mask));
    }
    return value;
}

void PhysMemory::write_byte(uint32_t phys, uint8_t value) {
    const uint32_t at = storage_of(phys);
    if (at >= size_) return;
    const uint8_t before = stored(at, base_[at]);
    base_[at] = stored(at, value);
    const auto changed = static_cast<uint8_t>(before ^ base_[at]);
    for (const MemoryFault& f : faults_) {
        if (f.kind != MemoryFault::Kind::Coupling || at < f.address || at - f.address >= 4) continue;
        const uint32_t k = at - f.address;
        const auto flip = static_cast<uint8_t>(changed & (f.mask >> (8 * k)));
        if (flip && f.other + k < size_) base_[f.other + k] = stored(f.other + k, base_[f.other + k] ^ flip);
    }
}

uint8_t* PhysMemory::at(uint32_t phys, size_t len) { return contains(phys, len) ? base_ + phys : nullptr; }

bool PhysMemory::physical_of(const void* p, uint32_t* phys) const {
    auto addr = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(base_);
    if (!base_ || addr < base || addr >= base + size_) return false;
    *phys = static_cast<uint32_t>(addr - base);
    return true;
}

bool PhysMemory::holds(const void* p, size_t len) const {
    uint32_t phys = 0;
    return physical_of(p, &phys) && contains(phys, len);
}

bool PhysMemory::allocate(size_t len, uint32_t* phys) {
    if (len == 0 || len > size_) return false;
    uint64_t aligned = (uint64_t(len) + 15) & ~uint64_t(15);
    if (alloc_top_ < kOneMiB || alloc_top_ - kOneMiB < aligned) return false;
    alloc_top_ -= static_cast<uint32_t>(aligned);
    std::memset(base_ + alloc_top_, 0, aligned);
    *phys = alloc_top_;
    return true;
}

}  // namespace sim
