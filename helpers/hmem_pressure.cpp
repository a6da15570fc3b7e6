/*
 * Derives a page-aligned byte limit from the memory figures and runs commit, zero-fill and release
 * cycles. Only one block is held at a time, so the largest block sets the load, not their sum. The
 * clock is read after each release, so a slow block can overrun the time.
 */
#include "hmem_pressure.h"

uint64_t HmemSizeLimit(uint64_t totalPhysical, uint64_t availablePhysical) {
    uint64_t limit = totalPhysical / 2;
    // 200 MB in total: half is 100 MB, cut to 64 MB.
    if (limit > 0x4000000) limit = totalPhysical < 0x10000000 ? 0x4000000 : 0x8000000;
    const uint64_t safe = availablePhysical / 2;
    if (limit > safe) limit = safe;
    return limit & ~uint64_t{0xFFF};
}

int RunMemoryPressure(PressureSystem& system, uint64_t limit, bool growing) {
    int touched = 0;
    if (limit == 0) return 0;
    const uint64_t start = system.ticks();
    if (growing) {
        uint64_t size = kHmemSmallestBlock;
        void* block = system.commit(size);
        while (block) {
            system.touch(block, size);
            ++touched;
            system.release(block, size);
            system.sleep(1);
            if (system.ticks() - start > kHmemRunMs) break;
            size *= 2;
            // The limit itself is excluded: 64 MB gives 8, 16 and 32 MB.
            if (size >= limit) break;
            block = system.commit(size);
        }
        return touched;
    }
    uint64_t size = limit;
    for (;;) {
        void* block = system.commit(size);
        // Later blocks continue from the size reached here.
        while (!block && size > kHmemSmallestBlock) {
            size /= 2;
            block = system.commit(size);
        }
        if (!block) break;
        system.touch(block, size);
        ++touched;
        system.release(block, size);
        system.sleep(1);
        if (system.ticks() - start > kHmemRunMs) break;
        size /= 2;
        if (size <= kHmemSmallestBlock) break;
    }
    return touched;
}
