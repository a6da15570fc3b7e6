// Small text helpers shared inside the utility library.
#pragma once
#include <string>

namespace zvx {

// printf into a string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ASCII comparison ignoring case; a null text compares as "".
bool equals_ignore_case(const char* a, const char* b);

// The text, or "" for null.
inline const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace zvx
