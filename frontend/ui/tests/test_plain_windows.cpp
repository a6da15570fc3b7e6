// The plain windows: button caption, colour and gray windows, the logo's
// drawing per colour scheme and depth, the tab page base and the summary box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include "plain_windows.h"
#include "tab_item.h"
#include "ui_fonts.h"
#include "ui_test_support.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// A 20 x 10 bitmap: white with a dark blue 4 x 4 square at (8, 3).
QImage sample_bitmap() {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(8, 3, 4, 4, QColor(0, 0, 128));
    return image;
}

// Sets the application's 3D-face colour for the scope.
class FaceScope {
public:
    // The constructor saves the whole palette before changing the Button role, so the destructor
    // puts back exactly what the test found. Declare the scope before the windows it colours: they
    // are then destroyed while the changed palette is still in force.
    explicit FaceScope(QColor face) : old_(QApplication::palette()) {
        QPalette pal = old_;
        pal.setColor(QPalette::Button, face);
        QApplication::setPalette(pal);
    }
    ~FaceScope() { QApplication::setPalette(old_); }

private:
    QPalette old_;
};

// Renders the widget with its children into an image, so it needs no real screen contents. The
// mask drops the alpha byte, which lets results compare with plain 0xRRGGBB values.
QRgb pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixel(x, y) & 0xFFFFFF; }

TEST(PlainWindows, ButtonKeepsAtMost29CharactersOfItsCaption) {
    QWidget parent;
    // Forty characters go in and 29 must come out, in the stored caption as well as in the text Qt
    // draws.
    ZVXButton b(&parent, 4006, std::string(40, 'B'), 1, 2, 100, 40, true);
    EXPECT_EQ(b.Caption(), std::string(29, 'B'));
    EXPECT_EQ(b.text().toStdString(), std::string(29, 'B'));
    EXPECT_EQ(ControlId(&b), 4006);
    EXPECT_EQ(b.geometry(), QRect(1, 2, 100, 40));
    EXPECT_TRUE(b.isDefault());
    EXPECT_EQ(FindControl(&parent, 4006), &b);
}

// Walks the four combinations of factory setting and static flag. The setting is a static of the
// class, so it is made before each window is constructed.
TEST(PlainWindows, ColourWindowsAreWhiteUnderFactoryPromptsAndColourTheirStatics) {
    FaceScope face(QColor(200, 200, 200));
    for (bool factory : {false, true}) {
        ZVXColorWindow::SetFactoryPrompts(factory);
        // 200 is 0xC8, so the face colour set above reads back as 0xC8C8C8.
        const QRgb colour = factory ? 0xFFFFFF : 0xC8C8C8;
        for (bool staticColor : {true, false}) {
            ZVXColorWindow w(nullptr, 0, 0, 100, 60, "", staticColor);
            // The label's text is a blank, so no glyph can darken the pixel sampled inside it.
            auto* label = new QLabel(" ", &w);
            label->setGeometry(10, 10, 40, 20);
            w.show();
            EXPECT_EQ(w.Colour().rgb() & 0xFFFFFF, colour);
            // (80, 50) lies outside the label, which covers x 10 to 49 and y 10 to 29; (30, 20)
            // below lies inside it.
            EXPECT_EQ(pixel(w, 80, 50), colour) << factory;
            // Without the flag a static keeps the default colours.
            EXPECT_EQ(pixel(w, 30, 20), staticColor ? colour : 0xC8C8C8u) << factory << staticColor;
        }
    }
    // The setting outlives the windows, so it is cleared here or later tests would find white
    // windows.
    ZVXColorWindow::SetFactoryPrompts(false);
}

TEST(PlainWindows, GrayWindowTakesTheFaceColour) {
    FaceScope face(QColor(10, 120, 30));
    ZVXGrayWindow w(nullptr, 0, 0, 30, 30, "page");
    EXPECT_EQ(w.objectName(), "ZVXGrayWindow");
    EXPECT_EQ(pixel(w, 15, 15), 0x0A781Eu);
}

TEST(PlainWindows, LogoIsAndedOnTrueColourAndItsWhiteReplacedOnEightBits) {
    FaceScope face(QColor(0xC0, 0xC0, 0xC0));
    FixedMetrics metrics;
    // The metrics are used through the pointer: the depths assigned later in this test take effect
    // without another call. The object must therefore outlive its use, and the pointer is taken
    // back at the end.
    SetMetrics(&metrics);
    for (int32_t depth : {32, 8}) {
        metrics.colorDepth = depth;
        ZVXLogoWindow w(nullptr, 0, 0, 60, 40, false);
        w.SetBitmap(sample_bitmap());
        // Destination: x 30 - 10 = 20, y 40 - 11 = 29.
        const QImage shot = w.grab().toImage();
        EXPECT_EQ(shot.pixel(20, 29) & 0xFFFFFF, 0xC0C0C0u) << depth;  // white lets the face through
        // The square starts at (8, 3) in the bitmap, so with the bitmap at (20, 29) its corner is
        // at (28, 32).
        const QRgb square = shot.pixel(28, 32) & 0xFFFFFF;
        // AND of (0, 0, 128) with the face is (0, 0, 128); replaced white
        // leaves the square as drawn: the same pixel either way.
        EXPECT_EQ(square, 0x000080u) << depth;
        // A point outside the bitmap shows the plain face colour at both depths.
        EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0xC0C0C0u) << depth;
    }
    // On a face colour the AND shows: a bitmap pixel (0x33, 0xFF, 0x0F).
    {
        metrics.colorDepth = 32;
        QImage bitmap(4, 4, QImage::Format_RGB32);
        bitmap.fill(QColor(0x33, 0xFF, 0x0F));
        ZVXLogoWindow w(nullptr, 0, 0, 20, 20, false);
        w.SetBitmap(bitmap);
        // The bitmap sits at x 10 - 2 = 8, y 20 - 5 = 15, so (9, 16) is inside it. ANDed with 0xC0
        // per channel, 0x33 gives 0, 0xFF gives 0xC0 and 0x0F gives 0.
        EXPECT_EQ(w.grab().toImage().pixel(9, 16) & 0xFFFFFF, 0x00C000u);
        metrics.colorDepth = 8;
        // The same window is grabbed again after the depth change. With 8 bits only white is
        // replaced, so this colour comes through unchanged.
        EXPECT_EQ(w.grab().toImage().pixel(9, 16) & 0xFFFFFF, 0x33FF0Fu);
    }
    SetMetrics(nullptr);
}

// An AND with a black face would turn the whole logo black. White pixels in and around the bitmap
// show that a black face is drawn differently.
TEST(PlainWindows, LogoOnABlackFaceKeepsItsWhiteAndFramesTheArea) {
    FaceScope face(Qt::black);
    ZVXLogoWindow w(nullptr, 0, 0, 60, 40, false);
    w.SetBitmap(sample_bitmap());
    const QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.pixel(20, 29) & 0xFFFFFF, 0xFFFFFFu);  // the bitmap's own white
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);    // the white field
    EXPECT_EQ(shot.pixel(28, 32) & 0xFFFFFF, 0x000080u);
}

TEST(PlainWindows, LogoFollowsTheBottomWhenResized) {
    FaceScope face(QColor(0xC0, 0xC0, 0xC0));
    ZVXLogoWindow w(nullptr, 0, 0, 60, 40, false);
    w.SetBitmap(sample_bitmap());
    // The bitmap is set before the resize, so its place has to follow the new size. Left where the
    // 60 x 40 window put it, it would end at x 39 and y 38, and the pixel checked below would miss
    // it.
    w.resize(100, 80);
    const QImage shot = w.grab().toImage();
    // x 50 - 10 = 40, y 80 - 11 = 69: the square at (48, 72).
    EXPECT_EQ(shot.pixel(48, 72) & 0xFFFFFF, 0x000080u);
    EXPECT_FALSE(FrontEndBitmap(5002).isNull());
    // An id without a bitmap gives a null image.
    EXPECT_TRUE(FrontEndBitmap(1).isNull());
}

TEST(PlainWindows, LogoOfThePersonalEdition) {
    EXPECT_EQ(ZVXLogoWindow(nullptr, 0, 0, 10, 10, false).Bitmap(), FrontEndBitmap(5002));
    EXPECT_EQ(ZVXLogoWindow(nullptr, 0, 0, 10, 10, true).Bitmap(), FrontEndBitmap(5003));
    // Without this check the two lines above would also pass if both ids gave the same picture.
    EXPECT_NE(FrontEndBitmap(5002), FrontEndBitmap(5003));
}

TEST(TabItem, PageWindowFillsTheTabControlBelowItsTabs) {
    ZVXTabControl tabs(nullptr, {0, 0, 600, 400});
    ZVXTabItem first("Overview", &tabs);
    ZVXTabItem second("Test", &tabs);
    EXPECT_EQ(first.GetTabIndex(), 0);
    EXPECT_EQ(second.GetTabIndex(), 1);
    // The tab height depends on the font, so it is measured rather than written as a number.
    const int32_t h = tabs.TabRect(1).height;
    // The page keeps a margin of 5 on each side. With h = 20 it would start at y 25 and be 370
    // high, ending at 395 of 400.
    EXPECT_EQ(second.PageWindow()->geometry(), QRect(5, h + 5, 590, 400 - h - 10));
    EXPECT_EQ(second.PageWindow()->parentWidget(), &tabs);
    EXPECT_EQ(second.PageWindow()->windowTitle(), "Test");
}

class SummaryInfo : public vsltest::IsolatedTest {
protected:
    // A failed assertion here keeps the test body from running without an engine.
    void SetUp() override { ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0); }
    void TearDown() override { UninitializeEngineDLL(); }
    // An assertion in this helper leaves only the helper, so the test goes on after a failed add
    // and the line counts then show it.
    void add_item(uint32_t mask, const char* label) {
        DataItemRecord r{};
        r.CategoryMask = mask;
        r.Label = AddMsgEx(label);
        ASSERT_GE(AddDataItemEx(sizeof r, r), 0);
    }
};

TEST_F(SummaryInfo, BoxHoldsOneLinePerItemAndEndsAboveTheParentsBottom) {
    // Items belong to a group by their mask bit. The item with bit 26 must not add a line to the
    // box for bit 25.
    const uint32_t group = 1u << 25;
    for (int i = 0; i < 3; ++i) add_item(group, "Processor");
    add_item(1u << 26, "Other group");
    BuildBuffersEx();
    QWidget parent;
    parent.setGeometry(0, 0, 400, 600);
    const ZVXFonts& fonts = ApplicationFonts();
    const QFontMetrics text(fonts.text), label(fonts.label);
    {
        // Each window lives in its own block, so it is gone before the next one with the same id
        // is made on this parent.
        ZVXSummaryInfo s(&parent, 20261, {10, 10, 300, 50}, group);
        EXPECT_EQ(s.Lines(), 3);
        EXPECT_EQ(s.Title()->text(), "System");
        // The rectangle passed in ends at 10 + 50 = 60; the title starts 10 below it, and the box
        // 5 below the title.
        EXPECT_EQ(s.Title()->geometry(), QRect(10, 70, 300, label.height()));
        EXPECT_EQ(s.Box()->geometry(),
                  QRect(10, 70 + label.height() + 5, 300, 3 * (text.height() + text.leading()) + 10));
        EXPECT_TRUE(s.Text()->isReadOnly());
        EXPECT_EQ(s.Text()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(s.Text()->toPlainText().count("Processor"), 3);
    }
    {
        ZVXSummaryInfo none(&parent, 20261, {10, 10, 300, 50}, 1u << 28);
        EXPECT_EQ(none.Lines(), 0);
        // With no items only the 10 pixels of margin are left.
        EXPECT_EQ(none.Box()->height(), 10);
    }
    {
        parent.setGeometry(0, 0, 400, 120);
        ZVXSummaryInfo cut(&parent, 20261, {10, 10, 300, 50}, group);
        // The box is cut to end 5 above the parent's bottom, 120 - 5 = 115. QRect's bottom() is
        // the last row inside, hence the + 1.
        EXPECT_EQ(cut.Box()->geometry().bottom() + 1, 115);
    }
}

TEST(TabItem, GrowSizeToTextMeasuresInTheFont) {
    QFont f = ApplicationFonts().text;
    const UiSize one = GrowSizeToText(f, {0, 0}, {5, 7}, "abc");
    const QFontMetrics fm(f);
    EXPECT_EQ(one.width, 5 + fm.horizontalAdvance("abc"));
    EXPECT_EQ(one.height, 7 + fm.height());
    // The result is the larger of the given size and the text with its margins, taken for width
    // and height, so a size that is already big enough stays as it is.
    EXPECT_EQ(GrowSizeToText(f, {1000, 1000}, {5, 7}, "abc"), (UiSize{1000, 1000}));
}

}  // namespace
