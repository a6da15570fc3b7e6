// A block of the low arena for what the Windows 9x disk driver reaches by
// a 32-bit address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

// A zeroed block in the low arena, for data whose address travels to the
// disk driver in a 32-bit register (EBX, ESI of an INT 13h block).
class LowBlock {
public:
    explicit LowBlock(size_t bytes) : size_(bytes), data_(static_cast<uint8_t*>(plat::low_alloc(bytes ? bytes : 1))) {
        if (data_) std::memset(data_, 0, size_ ? size_ : 1);
    }
    ~LowBlock() { plat::low_free(data_); }
    LowBlock(const LowBlock&) = delete;
    LowBlock& operator=(const LowBlock&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint32_t address() const { return plat::low_addr(data_); }

private:
    size_t size_;
    uint8_t* data_;
};
