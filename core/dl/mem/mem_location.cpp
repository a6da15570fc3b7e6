/*
 * Copies a location map so that the copy's board pointers lead to its own modules: each pointer
 * becomes an index in the source and then a pointer into the target.
 */
#include "mem_location.h"

namespace {

// Gives -1 for null or a pointer outside the map's array, which the copy turns into null.
int module_index(const MemoryLocationMap& map, const ModuleEntry* entry) {
    if (!entry || entry < map.modules || entry >= map.modules + kMaxModuleEntries) return -1;
    return static_cast<int>(entry - map.modules);
}

}  // namespace

void CopyLocationMap(const MemoryLocationMap& from, MemoryLocationMap& to) {
    if (&from == &to) return;
    to = from;
    for (int b = 0; b < kMaxBoards; ++b) {
        const int boardModule = module_index(from, from.boards[b].boardModule);
        const int modules = module_index(from, from.boards[b].modules);
        to.boards[b].boardModule = boardModule >= 0 ? &to.modules[boardModule] : nullptr;
        to.boards[b].modules = modules >= 0 ? &to.modules[modules] : nullptr;
    }
}
