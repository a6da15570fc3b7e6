// Small value types of the processor module's tests: a 64-bit unsigned
// integer in the layout the processor driver fills, and an owned string.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 1)
// High 32 bits, then low 32 bits.
class c_UnsignedHugeInteger {
public:
    c_UnsignedHugeInteger() = default;
    c_UnsignedHugeInteger(uint32_t high, uint32_t low) : high_(high), low_(low) {}
    uint32_t High() const { return high_; }
    uint32_t Low() const { return low_; }
    uint64_t Value() const { return static_cast<uint64_t>(high_) << 32 | low_; }
    // a - b modulo 2^64.
    static c_UnsignedHugeInteger Subtract(const c_UnsignedHugeInteger& a, const c_UnsignedHugeInteger& b) {
        const uint64_t d = a.Value() - b.Value();
        return c_UnsignedHugeInteger(static_cast<uint32_t>(d >> 32), static_cast<uint32_t>(d));
    }

private:
    uint32_t high_ = 0;
    uint32_t low_ = 0;
};
#pragma pack(pop)
static_assert(sizeof(c_UnsignedHugeInteger) == 8, "c_UnsignedHugeInteger layout");

class c_String {
public:
    explicit c_String(const char* text = "") : text_(text ? text : "") {}
    const char* Text() const { return text_.c_str(); }
    bool IsEmpty() const { return text_.empty(); }

private:
    std::string text_;
};
