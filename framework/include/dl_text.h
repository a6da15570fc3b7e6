// Bounded text helpers of the framework. Format texts come from string
// tables, which a translation may get wrong, so formatting never trusts a
// conversion to match its argument.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace dlfw {

// Bytes of one line the framework formats for a log.
inline constexpr uint32_t kLogStringSize = 80;

struct FormatArg {
    FormatArg(int32_t v) : number(v) {}
    FormatArg(uint32_t v) : number(v) {}
    FormatArg(int64_t v) : number(v), wide(true) {}
    FormatArg(const char* t) : text(t ? t : ""), is_text(true) {}

    int64_t number = 0;
    bool wide = false;  // unsigned conversions of a 32-bit value show 32 bits
    const char* text = nullptr;
    bool is_text = false;
};

// Formats into buffer (size bytes, terminator included) with the conversions
// d i u x X c s (flags, width and precision as printf; length letters are
// skipped) and %%. Arguments are used in order: a conversion without one
// prints nothing, a number given to %s prints in decimal, a text given to a
// number conversion prints as text. The result is cut without splitting a
// UTF-8 character. Returns the length written.
size_t format_text(char* buffer, size_t size, const char* format, std::initializer_list<FormatArg> args);

// Copies at most size - 1 bytes, never splitting a UTF-8 character, and
// terminates. Null text copies as empty. Returns the length copied.
size_t copy_text(char* buffer, size_t size, const char* text);

}  // namespace dlfw
