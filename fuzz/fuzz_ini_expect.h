// What the INI engine gives back for a written value: blanks trimmed, a pair
// of double quotes round it removed.
#pragma once
#include <string>

namespace fuzz {

inline std::string ini_trim(std::string value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!value.empty() && blank(value.front())) value.erase(value.begin());
    while (!value.empty() && blank(value.back())) value.pop_back();
    return value;
}

inline std::string ini_reads_as(std::string value) {
    value = ini_trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace fuzz
