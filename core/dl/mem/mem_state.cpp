/*
 * Keeps the library's single memory state and hands it out by reference.
 */
#include "mem_state.h"

namespace {

MemoryModuleState g_state;

}  // namespace

MemoryModuleState& MemoryState() { return g_state; }
