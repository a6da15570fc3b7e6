// The simulated machine's physical memory: one flat block, mapped below
// 2 GiB so that the process address of any byte fits a 32-bit field (the
// driver hands such addresses back in 32-bit records and builds descriptors
// on them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// An injected fault of memory cells, at physical addresses of whole cells
// (4-byte aligned): a bit that reads one value whatever is written, a write
// that changes bits of one cell (the aggressor) and inverts those bits of
// another (the victim), or addresses that reach another range's cells.
struct MemoryFault {
    enum class Kind { Stuck, Coupling, Alias };
    Kind kind = Kind::Stuck;
    uint32_t address = 0;  // the stuck cell, the aggressor, the aliased cells
    uint32_t other = 0;    // the victim; the cells the alias reaches
    uint32_t mask = 0;     // the stuck or coupled bits of the cell
    uint32_t value = 0;    // what the stuck bits read
    uint32_t size = 4;     // bytes of an alias
};

class PhysMemory {
public:
    // size is rounded up to whole pages; a failed mapping leaves size() 0.
    explicit PhysMemory(uint32_t size);
    ~PhysMemory();
    PhysMemory(const PhysMemory&) = delete;
    PhysMemory& operator=(const PhysMemory&) = delete;

    uint32_t size() const { return size_; }
    bool contains(uint32_t phys, size_t len) const { return len <= size_ && phys <= size_ - len; }
    bool read(uint32_t phys, void* buf, size_t len) const;
    bool write(uint32_t phys, const void* buf, size_t len);
    // Null when the range is not all inside.
    uint8_t* at(uint32_t phys, size_t len);
    // The physical address of a process address inside the block.
    bool physical_of(const void* p, uint32_t* phys) const;
    // The process address range [p, p + len) lies inside the block.
    bool holds(const void* p, size_t len) const;

    uint8_t byte(uint32_t phys) const { return phys < size_ ? base_[phys] : 0xFF; }
    void put8(uint32_t phys, uint8_t v) { if (phys < size_) base_[phys] = v; }
    void put16(uint32_t phys, uint16_t v) { put8(phys, uint8_t(v)); put8(phys + 1, uint8_t(v >> 8)); }
    void put32(uint32_t phys, uint32_t v) { put16(phys, uint16_t(v)); put16(phys + 2, uint16_t(v >> 16)); }
    uint16_t get16(uint32_t phys) const { return uint16_t(byte(phys) | byte(phys + 1) << 8); }
    uint32_t get32(uint32_t phys) const { return get16(phys) | uint32_t(get16(phys + 2)) << 16; }

    // Takes len bytes (16-byte aligned) from the top of memory, never below
    // 1 MiB; false when that much is no longer free.
    bool allocate(size_t len, uint32_t* phys);
    // Where allocate takes from next: memory from here up is handed out.
    uint32_t allocation_floor() const { return alloc_top_; }

    // The cells' faults. read() and write() show them; at(), byte() and the
    // put and get helpers reach the cells as they are stored.
    void set_faults(std::vector<MemoryFault> faults) { faults_ = std::move(faults); }
    const std::vector<MemoryFault>& faults() const { return faults_; }
    // True when a faulty cell (any address a fault names) lies in the range.
    bool faulty(uint32_t phys, size_t len) const;

private:
    bool touches(uint32_t phys, size_t len) const;
    uint32_t storage_of(uint32_t phys) const;
    uint8_t stored(uint32_t at, uint8_t value) const;
    void write_byte(uint32_t phys, uint8_t value);

    std::vector<MemoryFault> faults_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t alloc_top_ = 0;
};

}  // namespace sim
