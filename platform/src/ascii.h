// ASCII case folding for the names the platform compares ignoring case
// (sections, keys, file names, object names). Bytes above 0x7F are left alone,
// so UTF-8 texts compare byte for byte.
#pragma once
#include <string>
#include <string_view>

namespace plat::ascii {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

inline std::string lower_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

}  // namespace plat::ascii
