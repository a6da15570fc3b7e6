/*
 * Copies text into fixed buffers without splitting a UTF-8 character, builds printf-style strings
 * of the needed length and compares text without regard to case.
 */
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
    // Text that fills the buffer leaves no room for the terminator, so it is cut: "abé" is four
    // bytes, and with length 4 the cut at 3 falls inside "é" and keeps "ab".
    size_t n = strnlen(src, length);
    if (n >= length) n = utf8_cut(src, length - 1);
    std::memcpy(buffer, src, n);
    buffer[n] = '\0';
}

size_t utf8_cut(const char* text, size_t n) {
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    if (!continuation(n)) return n;
    // A character has at most three continuation bytes after its lead byte.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        size_t lead = n - back;
        if (continuation(lead)) continue;
        const unsigned char b = byte(lead);
        const size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // The lead byte counts only if its character reaches byte n; otherwise that byte is a
        // stray continuation.
        return size > back ? lead : n;
    }
    return n;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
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
