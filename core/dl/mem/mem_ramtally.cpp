/*
 * Binds the statistics library at construction and keeps it loaded until destruction, so the entry
 * pointers stay usable for the object's life. A status query goes through the struct export and
 * falls back to the platform's own figures when the library is unbound or the call returns
 * nonzero.
 */
#include "mem_ramtally.h"

#include <cstring>

#include "ramtally.h"

// The order must match RamTallyEntry, whose values index the pointers bound from these names.
const char* const kRamTallyEntryNames[kRamTallyEntryCount] = {
    "RamTally_TotalPhysical", "RamTally_AvailablePhysical", "RamTally_TotalPageFile",
    "RamTally_AvailablePageFile", "RamTally_TotalVirtual", "RamTally_AvailableVirtual",
    "RamTally_AvailableExtendedVirtual", "RamTally_GetStatsStruct",
};

namespace {

constexpr const char* kRamTallyName = "RamTally.dll";

}  // namespace

RamTallyExports::RamTallyExports() {
    module_ = plat::module_load(kRamTallyName);
    if (module_ == 0) return;
    for (int i = 0; i < kRamTallyEntryCount; ++i) {
        entries_[i] = plat::module_symbol(module_, kRamTallyEntryNames[i]);
        if (!entries_[i]) {
            // All or nothing: a library that lacks one export is not used.
            plat::module_free(module_);
            module_ = 0;
            // Entries bound before the missing one would otherwise still point into the freed
            // library.
            std::memset(entries_, 0, sizeof entries_);
            return;
        }
    }
}

RamTallyExports::~RamTallyExports() {
    if (module_) plat::module_free(module_);
}

void RamTallyExports::GetMemoryStatus(plat::MemoryStatus* status) const {
    if (!status) return;
    if (module_) {
        RamTallyStats stats{};
        auto get = reinterpret_cast<uint32_t (*)(RamTallyStats*)>(entries_[kRamTallyGetStatsStruct]);
        if (get(&stats) == 0) {
            *status = plat::MemoryStatus{};
            status->load = stats.MemoryLoad;
            status->total_physical = stats.TotalPhysical;
            status->available_physical = stats.AvailablePhysical;
            status->total_page_file = stats.TotalPageFile;
            status->available_page_file = stats.AvailablePageFile;
            status->total_virtual = stats.TotalVirtual;
            status->available_virtual = stats.AvailableVirtual;
            return;
        }
    }
    plat::memory_status(status);
}
