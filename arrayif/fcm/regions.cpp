// The 21 memory regions: their layout for the chip, n and d, the main
// block's size, and first-fit placement in region order.
#include "manager.h"

namespace fcm {

namespace {

// Regions that may go into a host-provided block.
bool host_block_region(uint32_t i) {
    return i == kRgRequest || i == kRgCompletion || i == kRgScsiTable || i == kRgReqConsumer || i == kRgRx2Lists ||
           i == kRgCmpProducer;
}

// A free piece of the main block. The physical address and the offset always move together, so
// either one locates the same byte.
struct Chunk {
    uint32_t phys;
    uint32_t offset;  // from the block's start
    uint32_t size;
};

}  // namespace

// A size of zero marks a region the chip does not use. Alignments must be powers of two because
// place_regions turns them into masks, so n must be one too, and on the QUORLAN also d.
uint32_t layout_regions(FCMNGR_ROOT* r) {
    const bool ql = r->chip == Chip::quorlan;
    const uint32_t n = r->scsi_exchanges, d = r->descriptors, pool = 2 * n + kLinkServiceExchanges;
    auto set = [&](uint32_t i, uint32_t align, uint32_t size) { r->layout[i] = {align, size, 0}; };
    set(kRgPageLists, ql ? 4 * d : 0, ql ? 4 * n * d : 0);
    set(kRgRx2, ql ? 512 : 2048, ql ? 16384 : 2048);
    set(kRgRequest, 1024, 1024);
    set(kRgCompletion, 1024, 1024);
    set(kRgSfIndex, ql ? 32 : 0, ql ? 4 : 0);
    set(kRgScsiTable, ql ? 32 * n : 64 * n, ql ? 32 * n : 64 * n);
    set(kRgRx1, ql ? 512 : 0, ql ? 16384 : 0);
    set(kRgReqConsumer, 32, 4);
    set(kRgRx2Lists, ql ? 128 : 0, ql ? 128 : 0);
    set(kRgCmpProducer, 32, 4);
    set(kRgRx1Lists, ql ? 128 : 0, ql ? 128 : 0);
    set(kRgSfDescriptors, ql ? 256 : 0, ql ? 256 : 0);
    set(kRgServiceParams, 4, kServiceParametersSize);
    set(kRgPrli, 4, 20);
    set(kRgLogo, 4, 16);
    set(kRgExchanges, 32, kExchangeRecordSize * pool);
    set(kRgSfBuffers, ql ? 32 : 0, ql ? 1088 : 0);
    set(kRgPrlo, 4, 20);
    set(kRgAdisc, 4, 28);
    set(kRgFrames, 32, kFrameBufferSize * pool);
    set(kRgDescriptors, ql ? 32 : 16, kDescriptorBlockSize * pool);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kRegions; ++i) {
        if (r->host_block && host_block_region(i)) r->layout[i].block = 1;
        // Regions meant for the host's block are still counted, so the sum does not depend on
        // where they go.
        sum += r->layout[i].size;
    }
    return sum;
}

// The extra half leaves room for alignment gaps. A sum of 1000 gives 1500 and then 1536; the last
// step always adds, so 512 gives 768 and then 1024.
uint32_t main_block_size(uint32_t sum) {
    const uint32_t v = sum + sum / 2 + (sum & 1);  // 1.5 times, rounded up
    return (v / 256 + 1) * 256;
}

bool place_regions(FCMNGR_ROOT* r) {
    // Each placement adds at most one chunk, so 21 regions need no more than 22 of these 43.
    Chunk chunks[2 * kRegions + 1];
    uint32_t count = 1;
    chunks[0] = {r->host.HostPhysical(r->main_block, r), 0, r->main_size};
    for (uint32_t i = 0; i < kRegions; ++i) {
        const RegionLayout& l = r->layout[i];
        r->regions[i] = {};
        if (l.block != 0 || l.size == 0) continue;
        const uint32_t m = l.align ? l.align - 1 : 0;
        bool placed = false;
        for (uint32_t c = 0; c < count && !placed; ++c) {
            const Chunk k = chunks[c];
            // The sum is done in 64 bits so that rounding up near 4 GB cannot wrap. With phys
            // 0x10010 and align 0x400 the result is 0x10400 and the gap 0x3F0.
            const uint64_t aligned = (uint64_t(k.phys) + m) & ~uint64_t(m);
            const uint64_t gap = aligned - k.phys;
            if (gap + l.size > k.size) continue;
            r->regions[i].phys = uint32_t(aligned);
            r->regions[i].virt = r->main_block + k.offset + gap;
            // The chunk becomes the gap before the region and the rest after it.
            const Chunk rest{uint32_t(aligned + l.size), uint32_t(k.offset + gap + l.size),
                             uint32_t(k.size - gap - l.size)};
            if (gap) {
                chunks[c].size = uint32_t(gap);
                // Later chunks move up one place to keep the array in address order, so small
                // regions can still fill the lower gaps.
                for (uint32_t j = count; j > c + 1; --j) chunks[j] = chunks[j - 1];
                chunks[c + 1] = rest;
                ++count;
            } else {
                // The rest may be empty; a chunk of size zero fits no later region, since empty
                // regions are skipped above.
                chunks[c] = rest;
            }
            placed = true;
        }
        if (!placed) return false;
    }
    return true;
}

}  // namespace fcm
