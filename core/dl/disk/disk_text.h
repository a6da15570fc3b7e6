// The disk module's strings: a module string, and module strings and
// loaded texts used as formats (the strings are ours, never input).
#pragma once
#include <cstdint>
#include <string>

#include "dl_library.h"

namespace disktext {

std::string Text(const DiagnosticLibrary* library, uint32_t id);
std::string Format(const DiagnosticLibrary* library, uint32_t id, ...);
std::string FormatText(const char* format, ...);

}  // namespace disktext
