// The index both firmware tables keep of their copies.
#pragma once
#include <cstdint>

namespace zvx::hw {

#pragma pack(push, 1)
struct IndexEntry {
    uint8_t type;
    uint32_t address;  // of the structure inside the copy (low arena)
    uint8_t length;    // formatted length
};
#pragma pack(pop)
static_assert(sizeof(IndexEntry) == 6);

}  // namespace zvx::hw
