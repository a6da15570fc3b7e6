// Page bitmaps: the range walk's masks, marks, claims, counts and coverage.
#include <gtest/gtest.h>

#include <vector>

#include "mem_page_bitmap.h"
#include "platform/sync.h"

namespace {

constexpr uint64_t kMB4 = 0x400000;
constexpr uint64_t kKB = 1024;

struct Map {
    std::vector<uint8_t> bytes;
    PageBitmap bitmap;
    explicit Map(size_t n) : bytes(n, 0) { bitmap = PageBitmap{bytes.data(), bytes.size()}; }
};

TEST(PageBitmap, RangesFillBytesFromBitZeroWhateverTheirOffset) {
    Map m(4);
    // 4 KB that begin 4 KB above 4 MB: bit 0 of byte 0, not bit 1.
    EXPECT_TRUE(MarkCoverage(kMB4 + 4 * kKB, 4 * kKB, m.bitmap));
    EXPECT_EQ(m.bytes[0], 0x01);
    // 36 KB from 32 KB above 4 MB: byte 1 full, bit 0 of byte 2.
    EXPECT_TRUE(MarkCoverage(kMB4 + 32 * kKB, 36 * kKB, m.bitmap));
    EXPECT_EQ(m.bytes[1], 0xFF);
    EXPECT_EQ(m.bytes[2], 0x01);
}

TEST(PageBitmap, MarkTellsWhetherTheRangeAddedAPage) {
    Map m(2);
    m.bytes[0] = 0x03;
    EXPECT_TRUE(MarkCoverage(kMB4, 12 * kKB, m.bitmap));
    EXPECT_EQ(m.bytes[0], 0x07);
    EXPECT_FALSE(MarkCoverage(kMB4, 12 * kKB, m.bitmap));  // already fully marked
    EXPECT_TRUE(MarkCoverage(kMB4, 4 * kKB, PageBitmap{}));  // no bitmap: always new
}

TEST(PageBitmap, MarkedRangesAndClaims) {
    Map m(2);
    m.bytes[1] = 0x80;
    EXPECT_TRUE(IsRangeMarked(kMB4, 64 * kKB, m.bitmap));
    Map n(1);
    n.bytes[0] = 0x04;
    EXPECT_FALSE(IsRangeMarked(kMB4, 8 * kKB, n.bitmap));
    EXPECT_FALSE(IsRangeMarked(kMB4, 8 * kKB, PageBitmap{}));

    Map c(4);
    EXPECT_FALSE(IsRangeClaimed(kMB4 + 64 * kKB, 40 * kKB, c.bitmap));
    ClaimRange(kMB4 + 64 * kKB, 40 * kKB, c.bitmap);
    EXPECT_TRUE(IsRangeClaimed(kMB4 + 64 * kKB, 40 * kKB, c.bitmap));
    plat::CriticalSection lock;
    UnclaimRange(kMB4 + 64 * kKB, 40 * kKB, c.bitmap, &lock);
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(4, 0));
}

TEST(PageBitmap, NothingPastTheEndIsTouched) {
    std::vector<uint8_t> bytes(3, 0);
    PageBitmap map{bytes.data(), 2};  // the third byte lies past the map
    EXPECT_TRUE(MarkCoverage(kMB4 + 32 * kKB, 64 * kKB, map));
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_FALSE(MarkCoverage(kMB4 + 64 * kKB, 4 * kKB, map));  // wholly outside: nothing new
}

TEST(PageBitmap, CountsAndPercentages) {
    Map m(2);
    m.bytes = {0x07, 0xFF};
    m.bitmap.bits = m.bytes.data();
    uint64_t covered = 1;
    CountMarkedBytes(m.bitmap, 2, &covered);
    EXPECT_EQ(covered, 45056u);
    uint64_t untouched = 99;
    CountMarkedBytes(PageBitmap{}, 2, &untouched);
    EXPECT_EQ(untouched, 99u);
    EXPECT_EQ(CoveragePercent(130023424, 532676608), 24u);
    EXPECT_EQ(CoveragePercent(5, 0), 0u);
}

}  // namespace
