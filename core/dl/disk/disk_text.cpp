/*
 * Loads module strings by id and expands them, or a text the caller passes, as printf formats,
 * with both variadic functions sharing one formatter.
 */
#include "disk_text.h"

#include <cstdarg>
#include <cstdio>

namespace disktext {

namespace {

std::string format_list(const char* format, va_list args) {
    char out[600];
    // Output past 599 characters is cut off, leaving room for the terminator.
    std::vsnprintf(out, sizeof out, format, args);
    return out;
}

}  // namespace

std::string Text(const DiagnosticLibrary* library, uint32_t id) {
    char s[512] = "";
    library->LoadModuleString(id, s, sizeof s);
    return s;
}

std::string Format(const DiagnosticLibrary* library, uint32_t id, ...) {
    const std::string f = Text(library, id);
    va_list args;
    va_start(args, id);
    std::string out = format_list(f.c_str(), args);
    va_end(args);
    return out;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = format_list(format, args);
    va_end(args);
    return out;
}

}  // namespace disktext
