// The message area (contract/message_area.h) and the module's search for
// free slots in it.
#pragma once
#include <cstdint>

#include "contract/message_area.h"

// First fit from slot 1 over a whole area: the first index of count
// consecutive slots none of which is pending, skipping a pending message's
// span at once; -1 when there is none (or count is 0 or above 63).
int32_t FindFreeMessageSlots(const uint8_t* area, uint32_t count);
