/*
 * Builds printf-style strings of whatever length is needed and turns raw bytes into hex lines sent
 * to a sink as headings.
 */
#include "insp_items.h"

#include <cstdio>
#include <vector>

namespace insp {

// The first pass only measures and uses up args, so the second pass needs its own copy; an empty
// or failed result returns "".
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
        out.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

void add_hex_dump(ItemSink& sink, uint32_t mask, const uint8_t* bytes, unsigned length) {
    std::string line;
    for (unsigned i = 0; i < length; ++i) {
        line += format("  %02X", bytes[i]);
        if (i % 16 == 15 || i + 1 == length) {
            sink.heading(mask, mask, line);
            line.clear();
        }
    }
}

}  // namespace insp
