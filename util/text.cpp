#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "internal.h"

namespace zvx {

void copy_text(char* buffer, size_t length, const char* text) {
    if (!buffer || length == 0) return;
    const char* src = or_empty(text);
    size_t n = strnlen(src, length);
    if (n >= length) {
        n = length - 1;
        // Cutting inside a UTF-8 sequence would leave half a character: drop
        // the continuation bytes and their lead byte.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, src, n);
    buffer[n] = '\0';
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

bool equals_ignore_case(const char* a, const char* b) { return strcasecmp(or_empty(a), or_empty(b)) == 0; }

}  // namespace zvx
