// The machine's memory status (GlobalMemoryStatusEx, GlobalMemoryStatus):
// physical memory from /proc/meminfo, the page file as the commit limit
// (memory and swap), the virtual memory the process can really use (its
// address space as far as memory and swap, or the kernel's commit limit,
// can back it). On a simulated machine the physical figures are the
// machine's RAM, and no more virtual memory than that. Tests install a
// source of their own to stand for a machine of any size.
#pragma once
#include <cstdint>
#include <functional>

namespace plat {

struct MemoryStatus {
    uint32_t load = 0;  // percent of physical memory in use
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    uint64_t total_page_file = 0;
    uint64_t available_page_file = 0;
    uint64_t total_virtual = 0;
    uint64_t available_virtual = 0;
    uint64_t available_extended_virtual = 0;
};

// False when the status cannot be read (kErrNotSupported as last_error()).
bool memory_status(MemoryStatus* out);
// Replaces the source (tests); an empty function goes back to the host's.
void set_memory_status_source(std::function<bool(MemoryStatus*)> source);
// The top of RAM: the end of the highest "System RAM" range of /proc/iomem
// (its addresses read as zeros without the administrator's rights: 0 then);
// a simulated machine's RAM size.
uint64_t top_of_ram();

}  // namespace plat
