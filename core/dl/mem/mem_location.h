// The memory location map: boards and the memory modules on them, built by
// the memory inventory and copied by every memory test.
#pragma once
#include "inventory/memory_location_map.h"

// A copy of the map whose references point into the copy.
void CopyLocationMap(const MemoryLocationMap& from, MemoryLocationMap& to);
