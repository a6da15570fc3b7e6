// SPD bytes through the ROM's SPD service (NT, simulated reference machine)
// and through the 9x helper library.
#include <cstring>
#include <vector>

#include "hw_test_support.h"

namespace {

class SpdTest : public hwtest::HwTest {
protected:
    // The driver is granted before initialization, which is when the utility library binds to it.
    // A false result means that there is no reference machine or that the driver did not load, and
    // the NT tests then return without checking anything.
    bool bind_nt() {
        if (!use_reference()) return false;
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return Zvx_IsVslzvxLoaded();
    }
};

TEST_F(SpdTest, ReadsAndWritesThroughTheRom) {
    if (!bind_nt()) return;
    uint8_t bytes[ZVX_SPD_MAX_COUNT] = {};
    EXPECT_EQ(Zvx_ReadSPD(bytes, 0, 0, 8), 0u);
    const uint8_t head[8] = {0x80, 0x08, 0x07, 0x0C, 0x0A, 0x01, 0x40, 0x00};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    // The two families report in opposite ways: Zvx_ReadSPD returns a status with 0 for success,
    // Zvx_ReadSPDBytes returns 1 for success and 0 for failure. The write pair does the same.
    EXPECT_EQ(Zvx_ReadSPDBytes(bytes, 1, 0, ZVX_SPD_MAX_COUNT), 1);
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);

    const uint8_t mine[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(Zvx_WriteSPD(mine, 1, 64, sizeof mine), 0u);
    EXPECT_EQ(Zvx_WriteSPDBytes(mine, 1, 68, sizeof mine), 1);
    uint8_t back[8] = {};
    // One read of eight bytes from offset 64 covers both writes, the first at 64 to 67 and the
    // second at 68 to 71.
    EXPECT_EQ(Zvx_ReadSPD(back, 1, 64, sizeof back), 0u);
    EXPECT_EQ(std::memcmp(back, mine, 4), 0);
    EXPECT_EQ(std::memcmp(back + 4, mine, 4), 0);
}

TEST_F(SpdTest, TheRomsFailuresComeBackAsItsStatus) {
    if (!bind_nt()) return;
    uint8_t bytes[8] = {};
    EXPECT_EQ(Zvx_ReadSPD(bytes, 7, 0, 8), 0x8Bu);  // no such module
    EXPECT_EQ(Zvx_ReadSPDBytes(bytes, 7, 0, 8), 0);
    EXPECT_EQ(Zvx_WriteSPD(bytes, 7, 0, 8), 0x8Bu);
    EXPECT_EQ(Zvx_WriteSPDBytes(bytes, 7, 0, 8), 0);
}

TEST_F(SpdTest, ACountBeyondTheDataAreaIsRefusedAndNothingMoves) {
    if (!bind_nt()) return;
    // The buffer is larger than the refused count, so a copy that went ahead would show up as
    // changed bytes here.
    std::vector<uint8_t> big(ZVX_SPD_MAX_COUNT + 16, 0x5A);
    EXPECT_EQ(Zvx_ReadSPD(big.data(), 0, 0, ZVX_SPD_MAX_COUNT + 1), uint32_t(ZVX_SPD_COUNT_REFUSED));
    EXPECT_EQ(Zvx_ReadSPDBytes(big.data(), 0, 0, 0xFFFF), 0);
    for (uint8_t b : big) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(Zvx_WriteSPD(big.data(), 0, 0, ZVX_SPD_MAX_COUNT + 1), uint32_t(ZVX_SPD_COUNT_REFUSED));
    EXPECT_EQ(Zvx_WriteSPDBytes(big.data(), 0, 0, ZVX_SPD_MAX_COUNT + 1), 0);
    uint8_t first = 0;
    EXPECT_EQ(Zvx_ReadSPD(&first, 0, 0, 1), 0u);
    // Still the module's own first byte and not 0x5A, so the refused writes did not reach the
    // module either.
    EXPECT_EQ(first, 0x80);
    // A null buffer is answered with the same code as a count that is too large.
    EXPECT_EQ(Zvx_ReadSPD(nullptr, 0, 0, 1), uint32_t(ZVX_SPD_COUNT_REFUSED));
}

TEST_F(SpdTest, On9xTheHelperLibraryAnswers) {
    for (const char* helper : {static_cast<const char*>(nullptr), "NO_SUCH_TH32.DLL"}) {
        SCOPED_TRACE(helper ? helper : "stand-in");
        use_fake();
        // The helper's name has to be set before initialization.
        zvx::hw::set_9x_components_for_test(nullptr, helper);
        plat::set_os_profile(plat::OsProfile::Win98);
        InitializeZvxUtilityDLL(2, 0);
        uint8_t bytes[4] = {1, 2, 3, 4};
        // The stand-in has no SPD source and says so; a missing helper is the same.
        EXPECT_EQ(Zvx_ReadSPDBytes(bytes, 0, 0, 4), 0);
        // Only a status other than 0 is required, since the exact code is not fixed for this
        // route.
        EXPECT_NE(Zvx_ReadSPD(bytes, 0, 0, 4), 0u);
        EXPECT_EQ(Zvx_WriteSPDBytes(bytes, 0, 0, 4), 0);
        EXPECT_NE(Zvx_WriteSPD(bytes, 0, 0, 4), 0u);
        // Each pass undoes its initialization so that the next one starts with the other helper.
        UninitializeZvxUtilityDLL();
    }
}

}  // namespace

namespace {

// On 9x the helper stand-in reaches the reference machine's SPD service
// through real-mode interrupt 15h, one data area at a time.
TEST_F(SpdTest, On9xTheHelperReadsAndWritesTheModules) {
    if (!use_reference()) return;
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    std::vector<uint8_t> bytes(100, 0x5A);
    EXPECT_EQ(Zvx_ReadSPD(bytes.data(), 0, 0, 8), 0u);
    EXPECT_EQ(bytes[0], 0x80);
    // The ninth byte keeps its fill value, so no more than the requested count is copied even
    // though the helper works in whole data areas.
    EXPECT_EQ(bytes[8], 0x5A);
    // Beyond one data area: the 9x route has no 80-byte limit.
    EXPECT_EQ(Zvx_ReadSPDBytes(bytes.data(), 1, 0, 100), 1);
    EXPECT_EQ(bytes[63], 0xA0);
    // Index 99 lies past the first 80 bytes, so it can only be right if a further data area was
    // fetched and placed behind the first.
    EXPECT_EQ(bytes[99], 0xFF);
    const uint8_t mine[2] = {0x12, 0x34};
    EXPECT_EQ(Zvx_WriteSPD(mine, 1, 90, 2), 0u);
    EXPECT_EQ(Zvx_WriteSPDBytes(mine, 1, 92, 2), 1);
    uint8_t back[4] = {};
    // The read spans both writes: offsets 90 and 91 come from the first, 92 and 93 from the
    // second, so back[3] is that one's 0x34.
    EXPECT_EQ(Zvx_ReadSPDBytes(back, 1, 90, 4), 1);
    EXPECT_EQ(back[0], 0x12);
    EXPECT_EQ(back[3], 0x34);
    EXPECT_EQ(Zvx_ReadSPDBytes(back, 7, 0, 4), 0);
    EXPECT_NE(Zvx_ReadSPD(back, 7, 0, 4), 0u);
}

}  // namespace
