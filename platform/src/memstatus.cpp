#include "platform/memstatus.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/errors.h"
#include "platform/hardware.h"

namespace plat {
namespace {

std::mutex g_mutex;
std::function<bool(MemoryStatus*)> g_source;

// Values of /proc/meminfo (kB) by key; 0 for a missing key.
struct MemInfo {
    uint64_t total = 0, available = 0, free = 0, swap_total = 0, swap_free = 0, commit_limit = 0, committed = 0;
    bool read() {
        FILE* f = std::fopen("/proc/meminfo", "r");
        if (!f) return false;
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            char key[64];
            unsigned long long kb = 0;
            if (std::sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
            if (!std::strcmp(key, "MemTotal")) total = kb;
            else if (!std::strcmp(key, "MemAvailable")) available = kb;
            else if (!std::strcmp(key, "MemFree")) free = kb;
            else if (!std::strcmp(key, "SwapTotal")) swap_total = kb;
            else if (!std::strcmp(key, "SwapFree")) swap_free = kb;
            else if (!std::strcmp(key, "CommitLimit")) commit_limit = kb;
            else if (!std::strcmp(key, "Committed_AS")) committed = kb;
        }
        std::fclose(f);
        if (available == 0) available = free;
        return total != 0;
    }
};

uint64_t process_virtual_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %llu", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// The kernel's overcommit mode: 2 holds every process to the commit limit.
bool strict_overcommit() {
    FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "r");
    if (!f) return false;
    int mode = 0;
    const bool read = std::fscanf(f, "%d", &mode) == 1;
    std::fclose(f);
    return read && mode == 2;
}

bool host_status(MemoryStatus* out) {
    MemInfo info;
    if (!info.read()) return false;
    out->total_physical = info.total * 1024;
    out->available_physical = info.available * 1024;
    out->total_page_file = (info.total + info.swap_total) * 1024;
    out->available_page_file = (info.available + info.swap_free) * 1024;
    // What the process can really use: its address space (47 bits, or its
    // limit), of which no more than memory and swap can be backed, or under
    // strict overcommit no more than the commit limit. The bare address
    // space is far larger than anything a process gets to touch.
    uint64_t space = 1ull << 47;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < space)
        space = limit.rlim_cur;
    const uint64_t used = process_virtual_kb() * 1024;
    const uint64_t space_left = used < space ? space - used : 0;
    uint64_t backed = (info.total + info.swap_total) * 1024;
    uint64_t backed_left = (info.available + info.swap_free) * 1024;
    if (strict_overcommit() && info.commit_limit) {
        backed = info.commit_limit * 1024;
        backed_left = info.committed < info.commit_limit ? (info.commit_limit - info.committed) * 1024 : 0;
    }
    out->total_virtual = std::min(space, backed);
    out->available_virtual = std::min(space_left, backed_left);
    out->available_extended_virtual = 0;
    out->load = static_cast<uint32_t>(100 - info.available * 100 / info.total);
    return true;
}

// A simulated machine's memory: its RAM, of which what no firmware area
// holds is available; the address space is the process's.
bool machine_status(MemoryStatus* out) {
    if (!host_status(out)) *out = MemoryStatus{};
    Machine& m = machine();
    const uint64_t total = m.ram_size();
    uint32_t start = 0, end = 0;
    const uint64_t available = m.ram_for_tests(&start, &end) ? end - start : 0;
    out->total_physical = out->total_page_file = total;
    out->available_physical = out->available_page_file = available;
    out->total_virtual = std::min(out->total_virtual, total);
    out->available_virtual = std::min(out->available_virtual, available);
    out->load = static_cast<uint32_t>(100 - available * 100 / total);
    return true;
}

}  // namespace

bool memory_status(MemoryStatus* out) {
    if (!out) return false;
    *out = MemoryStatus{};
    std::function<bool(MemoryStatus*)> source;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        source = g_source;
    }
    const bool ok = source ? source(out) : machine().ram_size() ? machine_status(out) : host_status(out);
    if (!ok) set_last_error(kErrNotSupported);
    return ok;
}

void set_memory_status_source(std::function<bool(MemoryStatus*)> source) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_source = std::move(source);
}

uint64_t top_of_ram() {
    if (const uint64_t ram = machine().ram_size()) return ram;
    FILE* f = std::fopen("/proc/iomem", "r");
    if (!f) return 0;
    char line[256];
    uint64_t top = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Top-level ranges only: nested ones are indented.
        if (line[0] == ' ') continue;
        unsigned long long start = 0, end = 0;
        char name[128] = {};
        if (std::sscanf(line, "%llx-%llx : %127[^\n]", &start, &end, name) != 3) continue;
        if (std::strcmp(name, "System RAM") == 0 && end != 0 && end + 1 > top) top = end + 1;
    }
    std::fclose(f);
    return top;
}

}  // namespace plat
