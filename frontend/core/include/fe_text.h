// The front end's own strings by id, and factory items as texts.
#pragma once
#include <cstdint>
#include <string>

#include "zvx_util.h"

namespace fe {

// The string in the current language, "" when the table has none.
inline std::string Text(uint32_t id) {
    const char* s = GetFEResourceString(id);
    return s ? s : "";
}

// A factory.ini item read with room for `chars` characters (at most 256);
// "" when it is missing.
inline std::string FactoryText(const char* section, const char* key, uint32_t chars) {
    char text[257] = {};
    if (chars >= sizeof text) chars = sizeof text - 1;
    if (!GetSavedFactoryItem(section, key, text, chars + 1)) return {};
    return text;
}

}  // namespace fe
