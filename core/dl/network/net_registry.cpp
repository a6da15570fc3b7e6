/*
 * Wraps registry reads so that a missing key or value comes back as an empty or false result.
 * RegKey opens its key in the constructor and closes it in the destructor; the typed readers go
 * through value() and then check the stored type. Two case-blind text helpers complete the set.
 */
#include "net_registry.h"

#include <cctype>
#include <cstring>

namespace net {

RegKey::RegKey(plat::HKey root, const std::string& path) { open_ = plat::reg_open_key(root, path.c_str(), &key_) == 0; }
RegKey::~RegKey() {
    if (open_) plat::reg_close_key(key_);
}

// Asks for the size first, then reads into a buffer of that size and trims it to the length the
// second call reports. After a false return the buffer's content means nothing.
bool RegKey::value(const char* name, uint32_t* type, std::vector<uint8_t>* data) const {
    if (!open_) return false;
    uint32_t len = 0;
    if (plat::reg_query_value(key_, name, type, nullptr, &len) != 0) return false;
    data->assign(len, 0);
    return plat::reg_query_value(key_, name, type, data->data(), &len) == 0 && (data->resize(len), true);
}

std::vector<std::string> RegKey::texts(const char* name) const {
    std::vector<std::string> out;
    uint32_t type = 0;
    std::vector<uint8_t> d;
    if (!value(name, &type, &d)) return out;
    if (type != plat::kRegSz && type != plat::kRegExpandSz && type != plat::kRegMultiSz) return out;
    size_t pos = 0;
    while (pos < d.size()) {
        // The search is bounded by the data left, since a stored string need not end in a zero.
        // For a REG_MULTI_SZ of "a", "b" and the closing empty string, pos goes 0, 2, 4 and stops
        // there at length 0.
        size_t n = strnlen(reinterpret_cast<const char*>(d.data() + pos), d.size() - pos);
        if (n == 0) break;
        out.emplace_back(reinterpret_cast<const char*>(d.data() + pos), n);
        if (type != plat::kRegMultiSz) break;
        pos += n + 1;
    }
    return out;
}

std::string RegKey::text(const char* name) const {
    std::vector<std::string> t = texts(name);
    return t.empty() ? std::string() : t.front();
}

bool RegKey::dword(const char* name, uint32_t* out) const {
    uint32_t type = 0;
    std::vector<uint8_t> d;
    // On a wrong type or size the caller's variable keeps its old value.
    if (!value(name, &type, &d) || type != plat::kRegDword || d.size() != 4) return false;
    std::memcpy(out, d.data(), 4);
    return true;
}

std::vector<std::string> RegKey::subkeys() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; open_; ++i) {
        char name[256];
        // The length is both input and output, so it is reset for each key.
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key_, i, name, &len) != 0) break;
        out.emplace_back(name, len);
    }
    return out;
}

std::string reg_text(plat::HKey root, const std::string& path, const char* name) { return RegKey(root, path).text(name); }

std::string upper_text(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty part is found in every text.
bool contains_nocase(const std::string& text, const std::string& part) {
    return upper_text(text).find(upper_text(part)) != std::string::npos;
}

}  // namespace net
