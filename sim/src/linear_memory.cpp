/*
 * Copies bytes to or from a 32-bit linear address. An address that belongs to simulated physical
 * memory goes through PhysMemory; any other is taken as an address in this process and copied by
 * the kernel, so that a bad one gives false instead of a crash.
 */
#include "sim/linear_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// True when every byte of [addr, addr + len) lies in a mapping with the
// wanted rights, per /proc/self/maps (for kernels that refuse
// process_vm_readv on the process itself).
bool mapped(uintptr_t addr, size_t len, bool write) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return false;
    uintptr_t want = addr, end = addr + len;
    char line[512];
    bool covered = false;
    while (!covered && std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
        // The kernel lists mappings in ascending order, so adjoining ones carry the wanted address
        // forward until the range is covered. A gap leaves it outside every later mapping, and the
        // result stays false.
        if (want >= lo && want < hi && perms[0] == 'r' && (!write || perms[1] == 'w')) {
            want = hi;
            covered = want >= end;
        }
    }
    std::fclose(f);
    return covered;
}

bool process_copy(uintptr_t addr, void* buf, size_t len, bool write) {
    if (len == 0) return true;
    iovec local{buf, len};
    iovec remote{reinterpret_cast<void*>(addr), len};
    ssize_t n = write ? ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0)
                      : ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(len)) return true;
    // Only a refused system call leads to the direct copy, and only after the mapping check; a
    // partial copy or a bad address fails.
    if (n < 0 && (errno == ENOSYS || errno == EPERM) && mapped(addr, len, write)) {
        if (write) std::memcpy(reinterpret_cast<void*>(addr), buf, len);
        else std::memcpy(buf, reinterpret_cast<const void*>(addr), len);
        return true;
    }
    return false;
}

}  // namespace

bool linear_read(const PhysMemory& mem, uint32_t linear, void* buf, size_t len) {
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(linear));
    uint32_t phys = 0;
    if (mem.physical_of(p, &phys)) return mem.read(phys, buf, len);
    // Address zero and ranges past 4 GiB are refused. The sum is 64 bits wide so it cannot wrap:
    // FFFFFFFFh passes with length 1 and fails with 2.
    if (linear == 0 || uint64_t(linear) + len > 0x100000000ull) return false;
    return process_copy(linear, buf, len, false);
}

bool linear_write(PhysMemory& mem, uint32_t linear, const void* buf, size_t len) {
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(linear));
    uint32_t phys = 0;
    if (mem.physical_of(p, &phys)) return mem.write(phys, buf, len);
    if (linear == 0 || uint64_t(linear) + len > 0x100000000ull) return false;
    return process_copy(linear, const_cast<void*>(buf), len, true);
}

}  // namespace sim
