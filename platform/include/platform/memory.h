// Global memory blocks with 32-bit handles, and the low arena.
//
// Every block lives in the low arena: its address is below 2 GiB, so it can
// travel in a 32-bit field of a shared record. Handles are never reused.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

using MemHandle = uint32_t;

enum : uint32_t {
    kMemFixed = 0x0000,
    kMemMoveable = 0x0002,
    kMemZeroInit = 0x0040,
    kMemShare = 0x2000,
};

// Allocates a block of at least one byte; 0 when the arena is exhausted.
MemHandle mem_alloc(uint32_t flags, size_t bytes);
// Locks a block and returns its address (null for an invalid handle).
void* mem_lock(MemHandle h);
// Drops one lock; false when the lock count was already 0 or the handle is bad.
bool mem_unlock(MemHandle h);
// Size as allocated; 0 for an invalid handle.
size_t mem_size(MemHandle h);
// Allocation flags in the high bits and the lock count in the low byte.
uint32_t mem_flags(MemHandle h);
// Frees the block; returns 0 on success, the handle itself on failure.
MemHandle mem_free(MemHandle h);
// The handle whose block starts at the address; 0 when none.
MemHandle mem_handle_of(const void* p);

// Raw low-arena storage for texts and blocks whose address travels in a
// 32-bit field. Returns null when exhausted. 16-byte aligned.
void* low_alloc(size_t bytes);
void low_free(void* p);
// A NUL-terminated copy of the text in the low arena.
char* low_strdup(const char* text);

// The address as a 32-bit field value, and back.
inline uint32_t low_addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <class T> inline T* from_low_addr(uint32_t field) { return reinterpret_cast<T*>(static_cast<uintptr_t>(field)); }

}  // namespace plat
