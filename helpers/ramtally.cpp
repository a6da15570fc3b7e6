// RamTally's exports: the memory status in 64-bit counts, and each count as
// a text in KB.
#include <cstddef>

#include "ramtally.h"

#define RAMTALLY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Made once when the library loads, read only afterwards.
const RamTallyBinding g_binding = RamTallyBindSystem();
}  // namespace

RAMTALLY_EXPORT uint32_t RamTally_GetStatsStruct(RamTallyStats* record) { return RamTallyGetStats(g_binding, record); }

#define RAMTALLY_TEXT(name, field)                                          \
    RAMTALLY_EXPORT uint32_t name(char* text, const char* unit) {           \
        return RamTallyFormat(g_binding, offsetof(RamTallyStats, field), text, unit); \
    }
RAMTALLY_TEXT(RamTally_TotalPhysical, TotalPhysical)
RAMTALLY_TEXT(RamTally_AvailablePhysical, AvailablePhysical)
RAMTALLY_TEXT(RamTally_TotalPageFile, TotalPageFile)
RAMTALLY_TEXT(RamTally_AvailablePageFile, AvailablePageFile)
RAMTALLY_TEXT(RamTally_TotalVirtual, TotalVirtual)
RAMTALLY_TEXT(RamTally_AvailableVirtual, AvailableVirtual)
#ifndef RAMTALLY_WITHOUT_EXTENDED_VIRTUAL
RAMTALLY_TEXT(RamTally_AvailableExtendedVirtual, AvailableExtendedVirtual)
#endif
