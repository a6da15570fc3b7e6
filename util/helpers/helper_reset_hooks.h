// Settings of the helper-library bindings for the library's own tests.
// Nothing in the library calls these.
#pragma once
#include <cstdint>

namespace zvx::helpers {

// The folder the helper libraries are bound from in place of this library's
// own; null restores it.
void set_helper_folder_for_test(const char* folder);

// The memory figures the memory chart shows in place of this machine's;
// null restores them.
struct MemoryStatus {
    uint64_t total_physical, available_physical, total_virtual, available_virtual;
};
void set_memory_status_for_test(const MemoryStatus* status);

}  // namespace zvx::helpers
