/*
 * Marks, tests, counts and clears page ranges in a byte map of physical memory. The range
 * functions share walk_range, which turns a start and size into bytes and masks and lets a
 * callback stop it early. None of the functions takes a lock.
 */
#include "mem_page_bitmap.h"

#include <bit>
#include <cstring>

namespace {

// Calls f(byte pointer, mask) for every byte the range touches inside the
// map, in order; `last` tells the last byte of the range.
template <class F>
void walk_range(uint64_t start, uint64_t size, const PageBitmap& bitmap, F f) {
    if (start < kBitmapBase || size < kPageSize) return;
    // A start inside a 32 KB group is rounded down to its byte: 0x409000 gives index 1, and the
    // mask still begins at bit 0.
    uint64_t index = (start - kBitmapBase) >> kBitmapGroupShift;
    uint64_t remaining = size;
    // Strictly greater, so the last byte always gets a mask: 0x9000 bytes give one 0xFF, then one
    // page, 0x01; exactly 0x8000 give a single 0xFF.
    while (remaining > kBitmapGroupSize) {
        if (index < bitmap.length) {
            if (!f(bitmap.bits + index, uint8_t{0xFF}, false)) return;
        }
        ++index;
        remaining -= kBitmapGroupSize;
    }
    if (index < bitmap.length) f(bitmap.bits + index, PageMask(static_cast<uint32_t>(remaining >> 12)), true);
}

}  // namespace

uint8_t PageMask(uint32_t pages) {
    static constexpr uint8_t kMasks[8] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
    if (pages == 0) pages = 1;
    if (pages > 8) pages = 8;
    return kMasks[pages - 1];
}

bool MarkCoverage(uint64_t start, uint64_t size, const PageBitmap& bitmap) {
    if (!bitmap) return true;
    bool added = false;
    walk_range(start, size, bitmap, [&](uint8_t* byte, uint8_t mask, bool) {
        // The comparison works because bytes hold only low runs: 0x03 below mask 0x07 adds a page,
        // 0x0F does not.
        if (*byte < mask) added = true;
        *byte |= mask;
        return true;
    });
    return added;
}

bool IsRangeMarked(uint64_t start, uint64_t size, const PageBitmap& bitmap) {
    if (!bitmap) return false;
    bool marked = false;
    walk_range(start, size, bitmap, [&](uint8_t* byte, uint8_t mask, bool last) {
        if (last ? (*byte & mask) != 0 : *byte != 0) marked = true;
        return !marked;
    });
    return marked;
}

bool IsRangeClaimed(uint64_t start, uint64_t size, const PageBitmap& claims) {
    for (int i = 0; i < 5; ++i)
        if (!IsRangeMarked(start, size, claims)) return false;
    return true;
}

void ClaimRange(uint64_t start, uint64_t size, const PageBitmap& claims) {
    if (!claims) return;
    walk_range(start, size, claims, [](uint8_t* byte, uint8_t mask, bool) {
        *byte |= mask;
        return true;
    });
}

// Clears the same bits ClaimRange sets, so start and size must be those of the claim.
void ClearRange(uint64_t start, uint64_t size, const PageBitmap& claims) {
    if (!claims) return;
    walk_range(start, size, claims, [](uint8_t* byte, uint8_t mask, bool) {
        *byte &= static_cast<uint8_t>(~mask);
        return true;
    });
}

void CountMarkedBytes(const PageBitmap& bitmap, size_t length, uint64_t* covered) {
    if (!bitmap || !covered) return;
    if (length > bitmap.length) length = bitmap.length;
    uint64_t bits = 0;
    for (size_t i = 0; i < length; ++i) bits += static_cast<uint64_t>(std::popcount(bitmap.bits[i]));
    *covered = bits * kPageSize;
}

uint32_t CoveragePercent(uint64_t covered, uint64_t testable) {
    const uint64_t denominator = testable >> 10;
    if (denominator == 0) return 0;
    return static_cast<uint32_t>((covered >> 10) * 100 / denominator);
}

void MergeBitmap(const PageBitmap& into, const PageBitmap& from) {
    if (!into || !from) return;
    const size_t n = into.length < from.length ? into.length : from.length;
    for (size_t i = 0; i < n; ++i) into.bits[i] |= from.bits[i];
}

void ClearBitmap(const PageBitmap& bitmap) {
    if (bitmap) std::memset(bitmap.bits, 0, bitmap.length);
}
