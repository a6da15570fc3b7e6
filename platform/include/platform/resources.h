// Resources compiled into each deliverable: string tables per language and
// RCDATA records, written as text under resources/<deliverable>/ and turned
// into a table by the build (tools/rescomp). The generated code registers the
// table, and the deliverable's image (modules.h), when the deliverable loads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/modules.h"

namespace plat {

constexpr uint16_t kLangEnglish = 9;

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

// Called by generated code at load.
void register_resources(const ResourceTable* table);

// Finds a string of the module in the language. A language whose sub-language
// is 0 matches any sub-language of its primary language; otherwise the exact
// id is tried first, then the primary language. An empty entry counts as
// missing. The caller falls back to English itself where it wants to.
bool find_string(Instance module, uint32_t id, uint16_t language, std::string* out);
// An RCDATA record by id and language (same matching); empty when missing.
std::span<const uint8_t> find_rcdata(Instance module, uint32_t id, uint16_t language);

}  // namespace plat
