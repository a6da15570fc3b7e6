// The optional libraries the utility library binds at run time. Each is
// loaded by absolute path from the folder this library was loaded from, so
// no search path can put another file in its place.
#pragma once
#include <string>

#include "platform/modules.h"

namespace zvx::helpers {

// 0 when the library is not in that folder (or will not load).
plat::Instance load_helper_library(const char* system_name);

// Steps of initialisation and uninitialisation.
void release_manufacturing_library();

}  // namespace zvx::helpers
