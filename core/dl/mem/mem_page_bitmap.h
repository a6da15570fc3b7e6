// Page bitmaps: one bit per 4 KB page of physical memory above 4 MB, one
// byte per 32 KB. A range always fills a byte from bit 0 upwards (the
// range walk below), so the coverage bitmaps hold runs of low bits only.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint64_t kBitmapBase = 0x400000;   // physical address of byte 0
inline constexpr uint32_t kBitmapGroupShift = 15;   // 32 KB per byte
inline constexpr uint32_t kBitmapGroupSize = 0x8000;
inline constexpr uint32_t kPageSize = 0x1000;

// A bitmap and its length in bytes; bits null when it was not allocated.
// Bytes past the length are never read or written: a range that reaches
// beyond the map leaves those bytes out.
struct PageBitmap {
    uint8_t* bits = nullptr;
    size_t length = 0;
    explicit operator bool() const { return bits != nullptr; }
};

// The mask of n pages (1..8): the n lowest bits.
uint8_t PageMask(uint32_t pages);

// ORs the range's masks in. True when a touched byte was below the mask ORed
// in (the range adds a page), and for a null bitmap.
bool MarkCoverage(uint64_t start, uint64_t size, const PageBitmap& bitmap);
// False for a null bitmap; true when a full byte of the range has any bit
// set or the last byte shares a bit with its mask.
bool IsRangeMarked(uint64_t start, uint64_t size, const PageBitmap& bitmap);
// IsRangeMarked five times in a row, without the claim lock: true when all
// five say so.
bool IsRangeClaimed(uint64_t start, uint64_t size, const PageBitmap& claims);
// The caller holds the claim lock; nothing for a null bitmap.
void ClaimRange(uint64_t start, uint64_t size, const PageBitmap& claims);
// Clears the range's masks; takes the lock itself (may be null in tests).
template <class Lock>
void UnclaimRange(uint64_t start, uint64_t size, const PageBitmap& claims, Lock* lock);
void ClearRange(uint64_t start, uint64_t size, const PageBitmap& claims);
// Set bits of the first length bytes times 4096; a null bitmap leaves the
// output as it is.
void CountMarkedBytes(const PageBitmap& bitmap, size_t length, uint64_t* covered);
// (covered >> 10) * 100 / (testable >> 10), rounded down; 0 for nothing testable.
uint32_t CoveragePercent(uint64_t covered, uint64_t testable);
// ORs one bitmap into another of the same geometry (the end of a pass).
void MergeBitmap(const PageBitmap& into, const PageBitmap& from);
void ClearBitmap(const PageBitmap& bitmap);

template <class Lock>
void UnclaimRange(uint64_t start, uint64_t size, const PageBitmap& claims, Lock* lock) {
    if (!claims) return;
    if (lock) lock->enter();
    ClearRange(start, size, claims);
    if (lock) lock->leave();
}
