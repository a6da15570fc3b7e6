// The front end's own strings by id.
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

}  // namespace fe
