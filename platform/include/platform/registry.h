// The registry store: keys and typed values under the predefined roots.
//
// HKCU persists in one file per user: $VSLDIAG_REGISTRY when set, else
// $HOME/.vsldiag/registry. It is read on first use, and every change under it
// rewrites the file atomically. The other roots (HKCR, HKLM, HKU,
// HKEY_DYN_DATA) live in memory for the process and are filled by the active
// machine. A per-user file that does not parse is ignored (a debugger output
// line says why) and kept as "<file>.bad" when the next change replaces it.
// Names of keys and values are compared ignoring case and keep their spelling;
// subkeys and values enumerate in the order they were created.
// Every call returns an error code of errors.h, 0 on success. Handles are
// never reused; a handle to a deleted key fails with kErrInvalidHandle (closing
// it still succeeds). Predefined roots need no opening and closing them is a
// no-op. Subkey paths separate keys with '\'; a null or empty path is the key
// itself. Value names may hold '\'; a null or empty name is the key's default
// value. All calls are thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using HKey = uint32_t;
constexpr HKey kHkeyClassesRoot = 0x80000000u;
constexpr HKey kHkeyCurrentUser = 0x80000001u;
constexpr HKey kHkeyLocalMachine = 0x80000002u;
constexpr HKey kHkeyUsers = 0x80000003u;
constexpr HKey kHkeyDynData = 0x80000006u;

enum : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegResourceList = 8,
    kRegFullResourceDescriptor = 9,
};

// Longest key name accepted (characters), so names fit a 260-character buffer.
constexpr uint32_t kRegMaxKeyNameLen = 255;
constexpr uint32_t kRegMaxValueNameLen = 16383;

// kErrFileNotFound when a key of the path is missing.
uint32_t reg_open_key(HKey root, const char* subkey, HKey* out);
// Creates every missing key of the path. kErrInvalidParameter for a name that
// is too long or holds a control character.
uint32_t reg_create_key(HKey root, const char* subkey, HKey* out);
uint32_t reg_close_key(HKey key);
// Any output may be null. Name lengths are in characters without terminator.
uint32_t reg_query_info(HKey key, uint32_t* subkeys, uint32_t* max_subkey_len, uint32_t* values,
                        uint32_t* max_value_name_len, uint32_t* max_value_len);
// name_len in: buffer size; out: characters without terminator.
// kErrMoreData when the name buffer is too small (then *name_len is the length
// needed and the buffer holds ""), kErrNoMoreItems past the end.
uint32_t reg_enum_key(HKey key, uint32_t index, char* name, uint32_t* name_len);
// data may be null to ask for the size; kErrMoreData (with *data_len set to
// the size needed, nothing written to data) when the data buffer is too small.
// type and data_len may be null when not wanted (data_len only with no data).
uint32_t reg_enum_value(HKey key, uint32_t index, char* name, uint32_t* name_len, uint32_t* type,
                        uint8_t* data, uint32_t* data_len);
// Same data rules as reg_enum_value; kErrFileNotFound for a missing value.
uint32_t reg_query_value(HKey key, const char* name, uint32_t* type, uint8_t* data, uint32_t* data_len);
// Stores the bytes and type exactly as given (any type number). A string's
// data holds its terminator (a multi-string its two).
uint32_t reg_set_value(HKey key, const char* name, uint32_t type, const void* data, uint32_t data_len);
uint32_t reg_delete_value(HKey key, const char* name);
// Deletes a key without subkeys (kErrAccessDenied when it has some, or when
// it is a root). A null or empty subkey deletes the key itself.
uint32_t reg_delete_key(HKey root, const char* subkey);

// Test and machine set-up.
// Loads keys and values from a text file (format in platform/README.md) into
// the store, over what is there. False with a message naming the line on a
// malformed file, which loads nothing. Keys under HKCU are persisted.
bool reg_load_text(const std::string& path, std::string* error = nullptr);
bool reg_load_text_string(const std::string& text, std::string* error = nullptr);
// Drops every key and restores the defaults (used by tests between cases);
// the per-user file is read again on next use.
void reg_reset();

}  // namespace plat
