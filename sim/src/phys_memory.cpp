#include "sim/phys_memory.h"

#include <sys/mman.h>

#include <cstring>

namespace sim {

namespace {
constexpr uint32_t kOneMiB = 0x100000;
constexpr uint32_t kPage = 4096;
}  // namespace

PhysMemory::PhysMemory(uint32_t size) {
    uint64_t rounded = (uint64_t(size) + kPage - 1) / kPage * kPage;
    if (rounded == 0 || rounded > 0x80000000u) return;
    void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE,
                     -1, 0);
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
    if (len) std::memcpy(buf, base_ + phys, len);
    return true;
}

bool PhysMemory::write(uint32_t phys, const void* buf, size_t len) {
    if (!contains(phys, len)) return false;
    if (len) std::memcpy(base_ + phys, buf, len);
    return true;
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
