// Small text helpers shared inside the utility library.
#pragma once
#include <string>

namespace zvx {

// Where to cut a text of at least n bytes so that no more than n are kept
// and no UTF-8 character is split: n, or the start of the character that
// byte n falls inside. Bytes that do not form UTF-8 there are cut at n.
size_t utf8_cut(const char* text, size_t n);

// printf into a string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ASCII comparison ignoring case; a null text compares as "".
bool equals_ignore_case(const char* a, const char* b);

// The text, or "" for null.
inline const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace zvx
