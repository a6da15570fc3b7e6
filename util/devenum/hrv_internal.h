// What the resource viewer's readers share: registry texts as a reader sees
// them and the walk of a driver class key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hrv.h"

namespace hrv {

inline constexpr const char* kNotFound = "-DNF-";

// ASCII only, so names compare the same whatever the process's locale.
inline bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A registry text: up to the first NUL within the data.
inline std::string text_of(const uint8_t* data, uint32_t length) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t n = 0;
    while (n < length && p[n]) ++n;
    return std::string(p, n);
}

inline std::string last_component(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls f(name, text) for each text value (REG_SZ) of an open key in turn
// until f returns false; the values are enumerated with name_chars and
// data_size of room, and the first that does not fit ends the walk.
template <typename F>
void ForEachTextValue(plat::HKey key, uint32_t name_chars, uint32_t data_size, F&& f) {
    std::vector<uint8_t> data(data_size);
    std::vector<char> name(name_chars + 1);
    for (uint32_t index = 0;; ++index) {
        uint32_t name_len = name_chars + 1, type = 0, len = data_size;
        if (plat::reg_enum_value(key, index, name.data(), &name_len, &type, data.data(), &len) != 0) return;
        if (type != plat::kRegSz) continue;
        if (!f(std::string_view(name.data()), text_of(data.data(), len))) return;
    }
}

// The driver files of "System\CurrentControlSet\Services\Class\<path>" and
// its subkeys (theirs first), each with the key's DriverDesc or else
// description, appended to out; nothing when the key names no file. Values
// are enumerated with name_chars and data_size of room.
void ReadDriverClassKey(const std::string& path, const std::string& description, uint32_t name_chars,
                        uint32_t data_size, TTypeList<HrvDeviceDriver*>& out);

}  // namespace hrv
