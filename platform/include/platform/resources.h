// Resources compiled into each deliverable: string tables per language and
// RCDATA records, written as text under resources/<deliverable>/ and turned
// into a table by the build (tools/rescomp). The generated code registers the
// table, and the deliverable's image (modules.h), when the deliverable loads,
// and withdraws it when the deliverable is unloaded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/modules.h"

namespace plat {

constexpr uint16_t kLangNeutral = 0;
constexpr uint16_t kLangEnglish = 9;

// Language ids: primary language in the low 10 bits, sub-language above.
constexpr uint16_t primary_language(uint16_t lang) { return lang & 0x3FF; }
constexpr uint16_t sub_language(uint16_t lang) { return lang >> 10; }

struct ResString {
    uint16_t language;  // full language id, e.g. 0x0409
    uint32_t id;
    const char* text;   // UTF-8
};

struct ResData {
    uint16_t language;
    uint32_t id;
    const uint8_t* data;
    uint32_t size;
};

struct ResourceTable {
    const char* module;  // system name of the deliverable, e.g. "ZVX_UTIL.DLL"
    const ResString* strings;
    size_t string_count;
    const ResData* rcdata;
    size_t rcdata_count;
};

// Called by generated code at load and at unload. The table must stay valid
// until it is unregistered. A table without module name is ignored.
void register_resources(const ResourceTable* table);
void unregister_resources(const ResourceTable* table);

// Finds a string of the module in the language. A language whose sub-language
// is 0 matches any sub-language of its primary language; otherwise the exact
// id is tried first, then the primary language. A language-neutral entry
// (primary language 0) answers when the language has none. Language 0 itself
// asks for no particular language: the neutral entry, else English, else the
// first. An empty entry counts as missing. The caller falls back to English
// itself where it wants to.
bool find_string(Instance module, uint32_t id, uint16_t language, std::string* out);
// An RCDATA record by id and language (same matching); empty when missing.
// The bytes live in the module's image: valid while the module is loaded.
std::span<const uint8_t> find_rcdata(Instance module, uint32_t id, uint16_t language);

}  // namespace plat
