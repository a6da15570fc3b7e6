/*
 * Formats printf-style text into caller buffers, cutting it to fit. format_text parses each
 * conversion itself and rebuilds its flags, width and precision into a spec. append_converted
 * passes that to snprintf with a length modifier matching the argument it hands over. The result
 * gathers in a string, and copy_text makes the bounded final copy.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "dl_text.h"

namespace dlfw {
namespace {

constexpr int kMaxFieldWidth = 512;  // a larger width or precision could only be a bad format

// Parses a number of at most three digits worth keeping; skips the rest.
int read_count(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop counting once n passes 512, so n peaks at 5129 and a long run cannot
        // overflow it: "99999" stops at 999 and returns 512.
        if (n <= kMaxFieldWidth) n = n * 10 + (*p - '0');
        ++p;
    }
    return n > kMaxFieldWidth ? kMaxFieldWidth : n;
}

void append_converted(std::string& out, const std::string& spec, char conversion, const FormatArg& arg) {
    char piece[kMaxFieldWidth * 2 + 64];
    const char* text = arg.is_text ? arg.text : nullptr;
    std::string number_text;
    if (!arg.is_text && conversion == 's') {
        number_text = std::to_string(arg.number);
        text = number_text.c_str();
    }
    if (text) {
        std::snprintf(piece, sizeof piece, (spec + "s").c_str(), text);
    } else if (conversion == 'd' || conversion == 'i') {
        // A number not marked wide keeps its low 32 bits, so 4294967295 prints as -1 here but
        // unchanged under 'u'.
        long long v = arg.wide ? arg.number : static_cast<int32_t>(arg.number);
        std::snprintf(piece, sizeof piece, (spec + "lld").c_str(), v);
    } else if (conversion == 'c') {
        std::snprintf(piece, sizeof piece, (spec + "c").c_str(), static_cast<int>(static_cast<unsigned char>(arg.number)));
    } else {
        unsigned long long v = arg.wide ? static_cast<unsigned long long>(arg.number)
                                        : static_cast<uint32_t>(arg.number);
        std::snprintf(piece, sizeof piece, (spec + "ll" + conversion).c_str(), v);
    }
    out += piece;
}

}  // namespace

size_t copy_text(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return 0;
    // One byte is kept for the terminator. With size 2, a two-byte character gives n = 1, text[1]
    // is its continuation byte, and n backs off to 0.
    size_t n = text ? strnlen(text, size - 1) : 0;
    // Back off to the start of a character that would be cut.
    if (text && text[n] != '\0') {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    if (n) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

size_t format_text(char* buffer, size_t size, const char* format, std::initializer_list<FormatArg> args) {
    if (!buffer || size == 0) return 0;
    std::string out;
    const FormatArg* next = args.begin();
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        while (*p && std::strchr("-+ #0", *p)) spec += *p++;
        if (*p >= '0' && *p <= '9') spec += std::to_string(read_count(p));
        if (*p == '.') {
            ++p;
            spec += "." + std::to_string(read_count(p));
        }
        while (*p == 'h' || *p == 'l') ++p;
        const char conversion = *p;
        if (!conversion || !std::strchr("diuxXcs", conversion)) {
            // Not a conversion we know: the text stands as written.
            out.append(start, p - start);
            // p still points at the unknown character, which the next pass handles: "%5q" adds
            // "%5" here, then "q".
            continue;
        }
        ++p;
        // Once the arguments are used up, a conversion adds nothing.
        if (next == args.end()) continue;
        append_converted(out, spec, conversion, *next++);
    }
    return copy_text(buffer, size, out.c_str());
}

}  // namespace dlfw
