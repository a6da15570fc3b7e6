// The size and position rules of the windows, on fixed metrics.
#include <gtest/gtest.h>

#include "ui_metrics.h"

namespace {

// Checks the layout functions in geom with plain numbers, so no window is needed. Each test builds
// metrics, mostly through this helper, which sets the full-screen size and leaves the other fields
// at their defaults, and compares the returned rectangles with hand-worked values as x, y, width,
// height. The expected numbers therefore also depend on the FixedMetrics defaults. Several cases
// sit on a rounding step or a threshold, so a small change in the arithmetic shows up.
FixedMetrics screen(int32_t width, int32_t height) {
    FixedMetrics m;
    m.fullScreenWidth = width;
    m.fullScreenHeight = height;
    return m;
}

TEST(Geometry, TabControlIsTheFullScreenLessBorderMenuStatusBarAnd42) {
    FixedMetrics m = screen(800, 553);
    EXPECT_EQ(geom::TabControlRect(m, 0), (UiRect{0, 0, 796, 553 - 19 - 42}));
    // A status bar of 22 comes off the height alone: 492 becomes 470.
    EXPECT_EQ(geom::TabControlRect(m, 22), (UiRect{0, 0, 796, 553 - 19 - 22 - 42}));
}

TEST(Geometry, TabPageSitsFivePixelsInsideBelowTheTabs) {
    // The margin of 5 counts on both sides: 600 - 10 = 590 wide, and 400 - 24 - 10 = 366 high,
    // starting at 24 + 5 = 29.
    EXPECT_EQ(geom::TabPageRect({600, 400}, 24), (UiRect{5, 29, 590, 366}));
}

TEST(Geometry, PromptWindowSizeTextAndOkButton) {
    FixedMetrics m = screen(800, 560);
    // A short text: half the screen each way, centred.
    geom::PromptLayout l = geom::PromptWindowLayout(m, {100, 20}, false);
    EXPECT_EQ(l.window, (UiRect{200, 140, 400, 280}));
    EXPECT_EQ(l.text, (UiRect{150, 120, 100, 20}));
    // The button sits 15 below the text: 120 + 20 + 15 = 155. It is centred across the window:
    // (400 - 140) / 2 = 130.
    EXPECT_EQ(l.ok, (UiRect{130, 155, 140, 40}));
    // A wide, tall text: its extent plus 30 and 85.
    l = geom::PromptWindowLayout(m, {500, 300}, false);
    // The height is 300 + 85 = 385. Its half is cut to 192 before the subtraction, so the top is
    // 280 - 192 = 88; halving the difference of 175 would give 87.
    EXPECT_EQ(l.window, (UiRect{135, 88, 530, 385}));
    EXPECT_EQ(l.text, (UiRect{15, 10, 500, 300}));
    EXPECT_EQ(l.ok, (UiRect{195, 325, 140, 40})) << "under the text";
    // A text narrower than 140 counts as 140; half a 320 screen is less.
    l = geom::PromptWindowLayout(screen(320, 200), {50, 10}, false);
    // 140 + 30 = 170 beats half the screen, 160. For the height, half of 200 beats 10 + 85 = 95.
    EXPECT_EQ(l.window.width, 170);
    EXPECT_EQ(l.window.height, 100);
    // Full screen: the whole area, the text centred above the button.
    l = geom::PromptWindowLayout(m, {100, 20}, true);
    EXPECT_EQ(l.window, (UiRect{0, 0, 800, 560}));
    EXPECT_EQ(l.text, (UiRect{350, 260, 100, 20}));
    EXPECT_EQ(l.ok, (UiRect{330, 295, 140, 40}));
    // However big the text, it stays inside the window and clear of the
    // button.
    for (const UiSize text : {UiSize{400, 200}, UiSize{700, 500}, UiSize{2000, 1000}}) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(text.width) + "x" + std::to_string(text.height) + (full ? " full" : ""));
            l = geom::PromptWindowLayout(m, text, full);
            EXPECT_GE(l.text.x, 0);
            EXPECT_GE(l.text.y, 0);
            EXPECT_LE(l.text.right(), l.window.width);
            EXPECT_LE(l.text.y + l.text.height + 15, l.ok.y);
            EXPECT_LE(l.ok.y + l.ok.height, l.window.height);
        }
    }
}

// Screens of 641 and 640 straddle the limit. Above it the rows are 45 apart (5, 50, 95); at or
// below it they are 25 apart, so index 9 lands at 5 + 9 * 25 = 230.
TEST(Geometry, PromptButtonsAreHalfHeightOnScreensOf640OrLess) {
    struct Case {
        int32_t screenWidth, index;
        UiRect factory, number;
    } cases[] = {
        {800, 0, {323, 5, 100, 40}, {325, 5, 100, 40}},
        {800, 2, {323, 95, 100, 40}, {325, 95, 100, 40}},
        {641, 1, {323, 50, 100, 40}, {325, 50, 100, 40}},
        {640, 1, {323, 30, 100, 20}, {325, 30, 100, 20}},
        {640, 9, {323, 230, 100, 20}, {325, 230, 100, 20}},
    };
    for (const Case& c : cases) {
        FixedMetrics m = screen(c.screenWidth, 480);
        EXPECT_EQ(geom::FactoryPromptButton(m, 430, c.index), c.factory) << c.screenWidth << " " << c.index;
        EXPECT_EQ(geom::NumberPromptButton(m, 430, c.index), c.number) << c.screenWidth << " " << c.index;
    }
    EXPECT_EQ(geom::PromptTextRect({430, 293}), (UiRect{10, 5, 300, 278}));
}

TEST(Geometry, FactoryAndNumberPromptWindowsFollowThe640Rule) {
    FixedMetrics wide = screen(800, 553);
    // Centred on the screen: (800 - 430) / 2 = 185 and (553 - 293) / 2 = 130.
    EXPECT_EQ(geom::FactoryPromptWindow(wide), (UiRect{185, 130, 430, 240 + 18 + 35}));
    EXPECT_EQ(geom::NumberPromptWindow(wide), (UiRect{185, 40, 430, 400 + 18 + 55}));
    FixedMetrics vga = screen(640, 433);
    // At 640 the first part of the height is 200 for both windows: 200 + 18 + 35 = 253 here, 200 +
    // 18 + 55 = 273 for the number prompt.
    EXPECT_EQ(geom::FactoryPromptWindow(vga), (UiRect{105, 90, 430, 253}));
    EXPECT_EQ(geom::NumberPromptWindow(vga), (UiRect{105, 80, 430, 273}));
}

TEST(Geometry, UserInputBox) {
    geom::InputLayout l = geom::UserInputLayout({400, 200}, {160, 16}, 120);
    EXPECT_EQ(l.prompt, (UiRect{10, 10, 120, 140}));
    // The edit field begins where the prompt column ends, at 10 + 120 = 130.
    EXPECT_EQ(l.edit, (UiRect{130, 10, 160, 16}));
    EXPECT_EQ(l.ok, (UiRect{130, 150, 140, 40}));
}

TEST(Geometry, LogoAndSplashBitmapsSitAtTheBottomCentre) {
    // Halves rounded toward zero each.
    EXPECT_EQ(geom::LogoDestination({301, 200}, {101, 40}), (UiRect{100, 159, 101, 40}));
    // 300 / 2 - 100 / 2 = 100 across; down, 200 - 40 - 1 = 159 leaves one pixel below the bitmap.
    EXPECT_EQ(geom::LogoDestination({300, 200}, {100, 40}), (UiRect{100, 159, 100, 40}));
    EXPECT_EQ(geom::SplashBitmapRect({472, 268}, {300, 80}), (UiRect{86, 183, 300, 80}));
}

TEST(Geometry, SplashControlsAndAbortText) {
    FixedMetrics m;
    m.caption = 18;
    m.baseUnits = {6, 13};
    geom::SplashLayout l = geom::SplashDialogLayout(m, {472, 268}, 478);
    EXPECT_EQ(l.gauge, (UiRect{45, 268 - 18 - 76, 382, 19}));
    // The text lines take their width from the third argument, 478 - 2 * 30 = 418, whereas the
    // gauge follows the dialog, 472 - 2 * 45 = 382.
    EXPECT_EQ(l.firstLine, (UiRect{30, 27, 418, 19}));
    EXPECT_EQ(l.secondLine, (UiRect{30, 72, 418, 19}));
    EXPECT_EQ(geom::AbortTextRect({584, 111}), (UiRect{30, 27, 504, 20}));
}

TEST(Geometry, DialogUnitsAndCentring) {
    // Horizontal units are quarters of the base width, vertical ones eighths of the height: 315 *
    // 6 / 4 = 472.5 rounds up to 473, and 165 * 13 / 8 = 268.125 rounds down to 268.
    EXPECT_EQ(geom::DialogUnitsToPixels({315, 165}, {6, 13}), (UiSize{473, 268}));
    EXPECT_EQ(geom::DialogUnitsToPixels({212, 141}, {7, 16}), (UiSize{371, 282}));
    // Each half is cut first: 400 - 236 = 164.
    EXPECT_EQ(geom::CentreIn(800, 600, {473, 268}), (UiRect{164, 166, 473, 268}));
}

TEST(Geometry, SummaryBoxUnderItsTitleEndsFiveAboveTheParentsBottom) {
    const UiRect above{10, 20, 300, 40};
    const UiRect parent{0, 0, 320, 200};
    // Four lines of 14 + 1: 70 pixels; room enough.
    geom::SummaryLayout l = geom::SummaryInfoLayout(above, parent, 18, 4, 14, 1);
    // The title starts 10 below the upper rectangle, 20 + 40 + 10 = 70; the box follows 5 below
    // the title, 70 + 18 + 5 = 93.
    EXPECT_EQ(l.title, (UiRect{10, 70, 300, 18}));
    EXPECT_EQ(l.box, (UiRect{10, 93, 300, 70}));
    // Twelve lines where eight fit: the box ends at 195.
    l = geom::SummaryInfoLayout(above, parent, 18, 12, 14, 1);
    // Uncut, the box would be 12 * 15 + 10 = 190 high; the limit leaves 195 - 93 = 102.
    EXPECT_EQ(l.box, (UiRect{10, 93, 300, 102}));
    EXPECT_EQ(l.box.bottom(), parent.bottom() - 5);
    // A box that would end 3 pixels above the bottom is cut to end 5 above.
    l = geom::SummaryInfoLayout(above, parent, 18, 94, 1, 0);
    // 94 lines give a height of 104 and a bottom of 197, inside the parent but past the limit of
    // 195.
    EXPECT_EQ(l.box.bottom(), parent.bottom() - 5);
    // No matching item: 10 pixels under the title.
    l = geom::SummaryInfoLayout(above, parent, 18, 0, 14, 1);
    EXPECT_EQ(l.box.height, 10);
    EXPECT_EQ(geom::SummaryWidthInCharacters(300, 7), 42);
    // A character width of zero yields 0 instead of a division by zero.
    EXPECT_EQ(geom::SummaryWidthInCharacters(300, 0), 0);
}

TEST(Geometry, GrowSizeToTextOnlyEnlarges) {
    // Width and height grow separately, each to offset plus text: 5 + 100 = 105 and 2 + 12 = 14.
    EXPECT_EQ(geom::GrowSizeToText({50, 10}, {5, 2}, {100, 12}), (UiSize{105, 14}));
    EXPECT_EQ(geom::GrowSizeToText({500, 100}, {5, 2}, {100, 12}), (UiSize{500, 100}));
}

}  // namespace
