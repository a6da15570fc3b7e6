/*
 * Fills one 64-byte record from whichever memory call the binding holds, and turns single counts
 * of it into KB text. The extended call is preferred, the plain one is used only without it, and
 * with neither the load error is returned. Formatting takes a fresh record on every call, so two
 * texts may reflect different moments.
 */
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/memstatus.h"
#include "ramtally.h"

namespace {

int system_extended(RamTallyStats* record, uint32_t* error) {
    plat::MemoryStatus s;
    if (!plat::memory_status(&s)) {
        *error = plat::last_error();
        return 0;
    }
    record->MemoryLoad = s.load;
    record->TotalPhysical = s.total_physical;
    record->AvailablePhysical = s.available_physical;
    record->TotalPageFile = s.total_page_file;
    record->AvailablePageFile = s.available_page_file;
    record->TotalVirtual = s.total_virtual;
    record->AvailableVirtual = s.available_virtual;
    record->AvailableExtendedVirtual = s.available_extended_virtual;
    return 1;
}

}  // namespace

RamTallyBinding RamTallyBindSystem() {
    RamTallyBinding binding;
    binding.extended = system_extended;
    return binding;
}

uint32_t RamTallyGetStats(const RamTallyBinding& binding, RamTallyStats* record) {
    if (!record) return plat::kErrInvalidParameter;
    std::memset(record, 0, sizeof *record);
    record->Length = sizeof *record;
    if (binding.extended) {
        uint32_t error = 0;
        if (binding.extended(record, &error) != 1) {
            // The call may have filled part of the record before failing, so the caller gets zeros
            // and the length. An error left at 0 is replaced, since 0 would read as success.
            std::memset(record, 0, sizeof *record);
            record->Length = sizeof *record;
            return error ? error : plat::kErrNotSupported;
        }
        return 0;
    }
    if (binding.plain) {
        // This call returns no status, so the path always answers 0; its 32-bit counts are
        // widened.
        PlainMemoryStatus plain{};
        plain.Length = sizeof plain;
        binding.plain(&plain);
        record->MemoryLoad = plain.MemoryLoad;
        record->TotalPhysical = plain.TotalPhysical;
        record->AvailablePhysical = plain.AvailablePhysical;
        record->TotalPageFile = plain.TotalPageFile;
        record->AvailablePageFile = plain.AvailablePageFile;
        record->TotalVirtual = plain.TotalVirtual;
        record->AvailableVirtual = plain.AvailableVirtual;
        record->AvailableExtendedVirtual = 0;
        return 0;
    }
    return binding.loadError;
}

uint32_t RamTallyFormat(const RamTallyBinding& binding, size_t field, char* text, const char* unit) {
    RamTallyStats stats;
    const uint32_t result = RamTallyGetStats(binding, &stats);
    if (result != 0) return result;
    // Checked after the query, so a failed query's error wins over a null text.
    if (!text) return plat::kErrInvalidParameter;
    uint64_t count;
    // The field must leave eight bytes within the record, so 56 is the highest offset. A count of
    // 1048576 prints as 1024, right-aligned.
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(&stats) + field, sizeof count);
    // The caller's buffer holds 81 characters: width 10, a blank and the unit.
    std::snprintf(text, 81, "%*lld %s", 10, static_cast<long long>(count >> 10), unit ? unit : "");
    return 0;
}
