// Registry helpers: one call opens the key, does its work and closes it.
//
// Every read is bounded by the caller's buffer; where the caller gives no
// maximum the buffer is taken to hold 260 characters.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kDefaultLength = 260;
constexpr uint32_t kValueNameSize = 80;  // names of up to 79 characters
// Least growth per retry in read_value, so a retry gets a larger buffer even when the length
// reported by the store is no larger than the last one.
constexpr uint32_t kGrowStep = 20;
constexpr uint32_t kMaxValueSize = 16u << 20;  // a value larger than this is refused

// Closes the key when the call ends, whichever way it ends.
class OpenKey {
public:
    // The outcome is kept in ok_, so a caller must test ok() before it uses get().
    OpenKey(uint32_t root, const char* subkey) {
        ok_ = plat::reg_open_key(root, subkey ? subkey : "", &key_) == plat::kErrSuccess;
    }
    ~OpenKey() {
        if (ok_) plat::reg_close_key(key_);
    }
    // A copy would close the same key a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    bool ok() const { return ok_; }
    plat::HKey get() const { return key_; }

private:
    plat::HKey key_ = 0;
    bool ok_ = false;
};

// Walks the value names from index 0 and returns the first that `match`
// accepts; names too long for the name buffer are passed over.
template <class Match>
bool find_value_name(plat::HKey key, Match match, char (&name)[kValueNameSize]) {
    for (uint32_t index = 0;; ++index) {
        // Set afresh on every pass, because the call takes it by address and may leave the
        // previous name's length in it.
        uint32_t name_len = kValueNameSize;
        uint32_t type = 0;
        uint32_t data_len = 0;
        uint32_t rc = plat::reg_enum_value(key, index, name, &name_len, &type, nullptr, &data_len);
        if (rc == plat::kErrMoreData) continue;
        // Any other error, the end of the list included, ends the walk as not found.
        if (rc != plat::kErrSuccess) return false;
        name[kValueNameSize - 1] = '\0';
        if (match(name)) return true;
    }
}

// Reads the value, growing the buffer while the store asks for more room.
bool read_value(plat::HKey key, const char* name, uint32_t first_size, uint32_t* type, std::vector<uint8_t>* data) {
    uint32_t size = std::max<uint32_t>(first_size, 1);
    for (;;) {
        data->assign(size, 0);
        uint32_t len = size;
        uint32_t rc = plat::reg_query_value(key, name, type, data->data(), &len);
        if (rc == plat::kErrSuccess) {
            data->resize(std::min(len, size));
            return true;
        }
        if (rc != plat::kErrMoreData) return false;
        // From a size of 10, a store asking for 64 bytes gets 64, while one asking for 12 gets 30.
        uint32_t next = std::max(size + kGrowStep, len);
        // A size that did not grow, as after an unsigned wrap, could repeat the loop for ever, so
        // it ends the read just as an oversized value does.
        if (next <= size || next > kMaxValueSize) return false;
        size = next;
    }
}

}  // namespace

extern "C" {

// Finds the value by walking the names without regard to case, then reads it under the spelling
// the store uses. Returns 1 when the value has a text or binary type; on a failure past the null
// check the buffer holds an empty string.
int32_t GetRegistryStringEx(uint32_t root, const char* subkey, const char* name, char* buffer, uint32_t maximum) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!name) return 0;
    const uint32_t limit = maximum == 0 ? kDefaultLength : maximum;

    OpenKey key(root, subkey);
    if (!key.ok()) return 0;
    // longest is the starting size for read_value, whose growth covers a value that has become
    // larger in the meantime.
    uint32_t values = 0, longest = 0;
    if (plat::reg_query_info(key.get(), nullptr, nullptr, &values, nullptr, &longest) != plat::kErrSuccess ||
        values == 0)
        return 0;

    char found[kValueNameSize];
    if (!find_value_name(key.get(), [name](const char* n) { return strcasecmp(n, name) == 0; }, found)) return 0;

    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!read_value(key.get(), found, longest, &type, &data)) return 0;

    switch (type) {
    case plat::kRegSz:
    case plat::kRegExpandSz: {
        // The stored bytes need not end in a terminator.
        const std::string text(reinterpret_cast<const char*>(data.data()),
                               data.empty() ? 0 : strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
        zvx::copy_text(buffer, limit, text.c_str());
        return 1;
    }
    case plat::kRegBinary:
    case plat::kRegFullResourceDescriptor:
        // Binary data is copied raw, with no terminator added and no length reported: 300 stored
        // bytes under the default limit deliver the first 260.
        if (!data.empty()) std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), limit));
        return 1;
    default:
        return 0;
    }
}

int32_t GetRegistryString(uint32_t root, const char* subkey, const char* name, char* buffer) {
    return GetRegistryStringEx(root, subkey, name, buffer, kDefaultLength);
}

// Unlike the string calls, this accepts name_part anywhere in a value name and respects case. The
// first match in enumeration order wins. *output is zeroed before the lookup and stays 0 on a
// miss.
int32_t GetRegistryData(uint32_t root, const char* subkey, const char* name_part, uint32_t* output) {
    if (!output) return 0;
    *output = 0;
    if (!name_part) return 0;
    OpenKey key(root, subkey);
    if (!key.ok()) return 0;
    uint32_t longest = 0;
    if (plat::reg_query_info(key.get(), nullptr, nullptr, nullptr, nullptr, &longest) != plat::kErrSuccess) return 0;

    char found[kValueNameSize];
    if (!find_value_name(key.get(), [name_part](const char* n) { return std::strstr(n, name_part) != nullptr; },
                         found))
        return 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (read_value(key.get(), found, std::max<uint32_t>(longest, 4), &type, &data)) {
        uint32_t value = 0;
        // The type is not checked; at most four bytes are taken as they lie. The two bytes 34 12
        // (hex) give 0x1234 on a little-endian machine, because the rest of value is already zero.
        if (!data.empty()) std::memcpy(&value, data.data(), std::min<size_t>(data.size(), sizeof value));
        *output = value;
    }
    return 0;
}

bool GetNumberOfKeys(uint32_t root, const char* subkey, uint32_t* count) {
    OpenKey key(root, subkey);
    if (!key.ok()) return false;
    uint32_t subkeys = 0;
    if (plat::reg_query_info(key.get(), &subkeys, nullptr, nullptr, nullptr, nullptr) != plat::kErrSuccess)
        return false;
    // Written only on success; a null count turns the call into a test that the key can be opened
    // and queried.
    if (count) *count = subkeys;
    return true;
}

int32_t GetRegistryKeyEx(uint32_t root, const char* subkey, uint32_t index, char* buffer, uint32_t length) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    OpenKey key(root, subkey);
    if (!key.ok()) return 0;
    if (plat::reg_query_info(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr) != plat::kErrSuccess) return 0;
    const uint32_t size = length == 0 ? kDefaultLength : length;
    uint32_t name_len = size;
    if (plat::reg_enum_key(key.get(), index, buffer, &name_len) != plat::kErrSuccess) {
        // The failed call may have left part of a name behind.
        buffer[0] = '\0';
        return 0;
    }
    // With size 260, a 12-character name is terminated at index 12, and a reported length of 260
    // or more at index 259.
    buffer[std::min(name_len, size - 1)] = '\0';
    return 1;
}

int32_t GetRegistryKey(uint32_t root, const char* subkey, uint32_t index, char* buffer) {
    return GetRegistryKeyEx(root, subkey, index, buffer, kDefaultLength);
}

// Returns the platform error code, kErrSuccess when the text was stored, whereas the string reads
// above return 1 for success.
int32_t ZVXWriteRegistryString(uint32_t root, const char* subkey, const char* name, const char* text) {
    // Refused before reg_create_key, so a null text does not leave a new key behind.
    if (!text) return static_cast<int32_t>(plat::kErrNotEnoughMemory);
    plat::HKey key = 0;
    uint32_t rc = plat::reg_create_key(root, subkey ? subkey : "", &key);
    if (rc != plat::kErrSuccess) return static_cast<int32_t>(rc);
    // The stored size counts the terminator: "abc" is written as 4 bytes.
    rc = plat::reg_set_value(key, name ? name : "", plat::kRegSz, text, static_cast<uint32_t>(std::strlen(text) + 1));
    plat::reg_close_key(key);
    return static_cast<int32_t>(rc);
}

}  // extern "C"
