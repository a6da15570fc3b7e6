// What test memory acquisition uses of the process and the system: the
// address space as the region walk sees it, page allocation and locking,
// the working-set limits and the helper program. The host back end is real;
// on a simulated machine the blocks are the machine's own memory; tests
// install scripted ones.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr uint32_t kRegionCommit = 0x1000;
inline constexpr uint32_t kRegionReserve = 0x2000;
inline constexpr uint32_t kRegionFree = 0x10000;
inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadWrite = 0x04;
// The top of the process's user address space (47 bits on x86-64): the walk
// and the search cursors end here, so the regions it offers can add up to
// more than a 32-bit space holds.
inline constexpr uint64_t kAddressSpaceTop = 0x800000000000ull;

struct MemoryRegion {
    uint64_t base = 0;
    uint64_t size = 0;
    uint32_t state = kRegionFree;
    uint32_t protect = 0;
    uint32_t allocationProtect = 0;
    uint32_t type = 0;
};

class MemorySpace {
public:
    virtual ~MemorySpace() = default;
    // The region that holds the address; false when none can be described.
    virtual bool Query(uint64_t address, MemoryRegion* region) = 0;
    // Reserves and commits read-write pages at the address (0: anywhere);
    // the address of the block, 0 on failure.
    virtual uint64_t Allocate(uint64_t address, uint64_t size) = 0;
    virtual bool LockPages(uint64_t address, uint64_t size) = 0;
    virtual bool UnlockPages(uint64_t address, uint64_t size) = 0;
    virtual bool Decommit(uint64_t address, uint64_t size) = 0;
    virtual bool Release(uint64_t address) = 0;
    // Makes the allocation at `address` two, cut `offset` bytes in (a page
    // multiple), so that each part is unlocked and released on its own;
    // false where the space cannot.
    virtual bool Split(uint64_t address, uint64_t offset) {
        (void)address, (void)offset;
        return false;
    }
    // A run is over: whatever the space kept of released blocks goes back.
    virtual void RunEnded() {}
    virtual bool GetWorkingSet(uint64_t* minimum, uint64_t* maximum) = 0;
    virtual bool SetWorkingSet(uint64_t minimum, uint64_t maximum) = 0;
};

class HelperLauncher {
public:
    virtual ~HelperLauncher() = default;
    // Starts the helper program once; an id for WaitAny, 0 when it could not start.
    virtual int64_t Start() = 0;
    // Waits until any of the started ones has ended.
    virtual void WaitAny(const std::vector<int64_t>& started) = 0;
};

// The active back ends: a test's when it installed one, else the active
// machine's (a simulated machine's memory, or the host's; null restores
// that choice).
MemorySpace& ActiveMemorySpace();
void InstallMemorySpace(std::shared_ptr<MemorySpace> space);
HelperLauncher& ActiveHelperLauncher();
void InstallHelperLauncher(std::shared_ptr<HelperLauncher> launcher);

// The bytes the host's walk offers at most: half the available memory,
// within the lock limit, and no more than [Memory] TestMemoryLimitMB of the
// main INI file when that is set.
uint64_t HostWalkBudget();
// [Memory] TestMemoryLimitMB of the main INI file; 0 when it is not set.
uint64_t TestMemoryLimitMB();
// The same from its inputs: the available memory, whether the process may
// lock without limit (the administrator), the lock limit and what is locked
// already (~0: no limit), and the setting in MB (0: not set).
uint64_t WalkBudget(uint64_t available, bool unlimitedLocking, uint64_t lockLimit, uint64_t locked,
                    uint64_t settingMB);
