// Point sizes to font records on the display context (96 logical dots per
// inch, the default mapping mode).
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "point_size_font.h"

namespace {

// Each test gets a new display context after a GDI reset, so object counts and selected fonts do
// not carry over.
class PointSizeFont : public ::testing::Test {
protected:
    void SetUp() override {
        plat::gdi_reset();
        dc_ = plat::create_dc("Display");
        ASSERT_NE(dc_, 0u);
    }
    void TearDown() override { plat::delete_dc(dc_); }
    // Reads back the record a font was created from, which is how the tests see the computed
    // height, width and flags.
    plat::LogFont record(plat::Hgdi font) {
        plat::LogFont f;
        EXPECT_TRUE(plat::get_object_font(font, &f));
        return f;
    }
    plat::Hdc dc_ = 0;
};

TEST_F(PointSizeFont, HeightsInTenthsOfAPointRoundToCharacterHeights) {
    // At 96 dots per inch 400 tenths are 533 dots, 53.3 after dividing by ten, so 53; 100 tenths
    // are 133, 13.3, so 13.
    for (const auto& [tenths, expected] : {std::pair{400, -53}, std::pair{200, -27}, std::pair{100, -13}}) {
        const plat::Hgdi font = CreatePointSizeFont(dc_, "Times New Roman", tenths, 0, kFontBold, true);
        const plat::LogFont f = record(font);
        EXPECT_EQ(f.height, expected) << tenths;
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.weight, 700);
        EXPECT_STREQ(f.face_name, "Times New Roman");
        plat::delete_object(font);
    }
}

TEST_F(PointSizeFont, AttributeBitsAndIgnoredHighBits) {
    // 0x0F sets the four known bits, 0xF0 none of them.
    const plat::Hgdi all = CreatePointSizeFont(dc_, "Times New Roman", 100, 0, 0x0F, true);
    const plat::Hgdi high = CreatePointSizeFont(dc_, "Times New Roman", 100, 0, 0xF0, true);
    const plat::LogFont a = record(all), h = record(high);
    EXPECT_EQ(a.weight, 700);
    EXPECT_EQ(a.italic + a.underline + a.strike_out, 3);
    EXPECT_EQ(h.weight, 0);
    EXPECT_EQ(h.italic + h.underline + h.strike_out, 0);
    plat::delete_object(all);
    plat::delete_object(high);
}

TEST_F(PointSizeFont, AWidthMeasuresAFirstFontAndLeavesOneBehind) {
    const uint32_t before = plat::gdi_object_count();
    const plat::Hgdi plain = CreatePointSizeFont(dc_, "Times New Roman", 200, 0, 0, true);
    EXPECT_EQ(plat::gdi_object_count(), before + 1);
    const plat::Hgdi wide = CreatePointSizeFont(dc_, "Times New Roman", 200, 400, 0, true);
    // One more object, not two: the font made for measuring has been deleted.
    EXPECT_EQ(plat::gdi_object_count(), before + 2);
    EXPECT_GT(record(wide).width, 0);
    plat::delete_object(plain);
    plat::delete_object(wide);
}

TEST_F(PointSizeFont, TheContextKeepsItsStateAndAFaceIsCutAt31Characters) {
    // A known font is selected first, so that the select_object below, which returns the font it
    // replaces, shows whether the call put it back.
    const plat::Hgdi selected = plat::select_object(dc_, plat::get_stock_object(plat::kSystemFont));
    const int32_t mode = plat::get_map_mode(dc_);
    const plat::Hgdi font = CreatePointSizeFont(dc_, std::string(40, 'F').c_str(), 200, 200, kFontBold, false);
    EXPECT_EQ(plat::get_map_mode(dc_), mode);
    EXPECT_EQ(plat::select_object(dc_, selected), plat::get_stock_object(plat::kSystemFont));
    // The name is copied up to one byte short of the field and then terminated, so 40 letters come
    // back as 31.
    EXPECT_EQ(std::string(record(font).face_name), std::string(31, 'F'));
    plat::delete_object(font);
}

}  // namespace
