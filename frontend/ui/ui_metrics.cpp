/*
 * Computes the positions and sizes of the program's windows, prompts and pages in pixels. Screen
 * and style values come through a metrics interface, answered by Qt unless another object has been
 * installed. The layout functions are plain integer arithmetic on their arguments and create no
 * widgets, so the same input gives the same rectangles. Divisions drop remainders, and several
 * layouts rely on sums that make neighbouring edges meet.
 */
#include "ui_metrics.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace {

// Answers from the primary screen and the application style.
class QtMetrics : public UiMetrics {
public:
    int32_t FullScreenWidth() const override { return available().width(); }
    // Only the caption is taken off here; callers subtract the menu bar and status bar themselves.
    int32_t FullScreenHeight() const override { return available().height() - CaptionHeight(); }
    int32_t DesktopWidth() const override { return desktop().width(); }
    int32_t DesktopHeight() const override { return desktop().height(); }
    int32_t FrameBorderWidth() const override { return style_metric(QStyle::PM_MdiSubWindowFrameWidth, 4); }
    int32_t MenuBarHeight() const override {
        return QFontMetrics(QApplication::font("QMenuBar")).height() + 6;
    }
    int32_t CaptionHeight() const override { return style_metric(QStyle::PM_TitleBarHeight, 18); }
    int32_t CaptionButtonHeight() const override { return CaptionHeight(); }
    UiSize DialogBaseUnits() const override {
        QFontMetrics fm(QFont("MS Sans Serif", 8));
        const int32_t sample = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Averages the width of 52 letters and rounds to the nearest pixel: a sample of 338 gives
        // 338 / 26 = 13, then (13 + 1) / 2 = 7 for a true average of 6.5.
        return {(sample / 26 + 1) / 2, fm.height()};
    }
    int32_t ColorDepth() const override {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->depth() : 32;
    }

private:
    static QRect available() {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
    }
    static QRect desktop() {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->geometry() : QRect(0, 0, 800, 600);
    }
    static int32_t style_metric(QStyle::PixelMetric metric, int32_t fallback) {
        QStyle* st = QApplication::style();
        const int32_t v = st ? st->pixelMetric(metric) : 0;
        // A style may answer zero or less for a metric, which would collapse the layouts, so the
        // fallback is used.
        return v > 0 ? v : fallback;
    }
};

const UiMetrics* g_metrics = nullptr;

// Multiplies in 64 bits so that the product can't overflow, then rounds to nearest with halves
// away from zero: 5 * 6 / 4 gives 8, and -5 * 6 / 4 gives -8. The divisor must be positive.
int32_t mul_div(int32_t a, int32_t b, int32_t c) {
    const int64_t p = int64_t(a) * b;
    return static_cast<int32_t>((p + (p >= 0 ? c / 2 : -c / 2)) / c);
}

// Button height of both prompt kinds: half height on a 640-wide screen.
int32_t prompt_button_height(const UiMetrics& m) { return m.FullScreenWidth() <= 640 ? 20 : 40; }

}  // namespace

const UiMetrics& Metrics() {
    static QtMetrics qt;
    return g_metrics ? *g_metrics : qt;
}

// Keeps only the pointer, so the object must outlive its use. Null returns to the Qt answers.
void SetMetrics(const UiMetrics* metrics) { g_metrics = metrics; }

UiRect DialogUnitRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const UiSize base = Metrics().DialogBaseUnits();
    const UiSize at = geom::DialogUnitsToPixels({x, y}, base);
    const UiSize size = geom::DialogUnitsToPixels({w, h}, base);
    return {at.width, at.height, size.width, size.height};
}

namespace geom {

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. With a base of 6 by 13, 50 by 14 units become 75 by 23 pixels.
UiSize DialogUnitsToPixels(UiSize units, UiSize base) {
    return {mul_div(units.width, base.width, 4), mul_div(units.height, base.height, 8)};
}

// A window larger than the area gets a negative position and overhangs on both sides.
UiRect CentreIn(int32_t areaWidth, int32_t areaHeight, UiSize window) {
    return {areaWidth / 2 - window.width / 2, areaHeight / 2 - window.height / 2, window.width, window.height};
}

UiRect TabControlRect(const UiMetrics& m, int32_t statusBarHeight) {
    return {0, 0, m.FullScreenWidth() - m.FrameBorderWidth(),
            m.FullScreenHeight() - m.MenuBarHeight() - statusBarHeight - 42};
}

UiRect TabPageRect(UiSize tabControl, int32_t tabHeight) {
    return {5, tabHeight + 5, tabControl.width - 10, tabControl.height - tabHeight - 10};
}

// On an 800 by 560 area a 200 by 100 text gives a 400 by 280 window, with the text at y 40 and the
// button at y 155, 15 pixels below the text.
PromptLayout PromptWindowLayout(const UiMetrics& m, UiSize text, bool fullScreen) {
    const int32_t fw = m.FullScreenWidth(), fh = m.FullScreenHeight();
    PromptLayout l;
    UiSize size;
    if (fullScreen) {
        size = {fw, fh};
    } else {
        size.width = std::max(std::max(140, text.width) + 30, fw / 2);
        size.height = std::max(text.height + 85, fh / 2);
    }
    l.window = CentreIn(fw, fh, size);
    // The text centred above the middle and the Ok button under it; a text
    // too tall for that pushes the button down, and is cut where the button
    // would reach the bottom.
    const int32_t textWidth = std::min(text.width, size.width);
    const int32_t textY = std::max(10, size.height / 2 - text.height);
    const int32_t okY = std::min(std::max(size.height / 2 + 15, textY + text.height + 15), size.height - 45);
    // In a full-screen prompt 600 high, a text 700 high starts at 10, the button is held at 555,
    // and the text is cut to 530 so that it ends 15 above the button.
    l.text = {(size.width - textWidth) / 2, textY, textWidth, std::max(0, std::min(text.height, okY - 15 - textY))};
    l.ok = {(size.width - 140) / 2, okY, 140, 40};
    return l;
}

// Buttons stack downwards from index 0 with 5 pixels between them. At a height of 40, index 2
// starts at 5 + 2 * 45 = 95.
UiRect FactoryPromptButton(const UiMetrics& m, int32_t windowWidth, int32_t index) {
    const int32_t h = prompt_button_height(m);
    return {windowWidth - 107, 5 + index * (h + 5), 100, h};
}

UiRect NumberPromptButton(const UiMetrics& m, int32_t windowWidth, int32_t index) {
    const int32_t h = prompt_button_height(m);
    return {windowWidth - 105, 5 + index * (h + 5), 100, h};
}

// The text ends 120 pixels before the window's right edge, clear of the button columns that begin
// 107 or 105 pixels before it.
UiRect PromptTextRect(UiSize window) { return {10, 5, window.width - 130, window.height - 15}; }

UiRect FactoryPromptWindow(const UiMetrics& m) {
    const int32_t h = (m.FullScreenWidth() > 640 ? 240 : 200) + m.CaptionButtonHeight() + 35;
    return CentreIn(m.FullScreenWidth(), m.FullScreenHeight(), {430, h});
}

UiRect NumberPromptWindow(const UiMetrics& m) {
    const int32_t h = (m.FullScreenWidth() > 640 ? 400 : 200) + m.CaptionButtonHeight() + 55;
    return CentreIn(m.FullScreenWidth(), m.FullScreenHeight(), {430, h});
}

// The prompt's bottom meets the top of the button at window height - 50, and the button leaves 10
// pixels below itself. The edit field starts where the prompt ends.
InputLayout UserInputLayout(UiSize window, UiSize edit, int32_t promptWidth) {
    return {{10, 10, promptWidth, window.height - 60},
            {promptWidth + 10, 10, edit.width, edit.height},
            {(window.width - 140) / 2, window.height - 50, 140, 40}};
}

UiRect LogoDestination(UiSize client, UiSize bitmap) {
    return {client.width / 2 - bitmap.width / 2, client.height - (bitmap.height + 1), bitmap.width, bitmap.height};
}

SplashLayout SplashDialogLayout(const UiMetrics& m, UiSize client, int32_t windowWidth) {
    SplashLayout l;
    const int32_t h = m.DialogBaseUnits().height + 6;
    l.gauge = {45, client.height - m.CaptionHeight() - 76, client.width - 90, h};
    l.firstLine = {30, 27, windowWidth - 60, h};
    l.secondLine = {30, 72, windowWidth - 60, h};
    return l;
}

UiRect SplashBitmapRect(UiSize client, UiSize bitmap) {
    return {(client.width - bitmap.width) / 2, client.height - 5 - bitmap.height, bitmap.width, bitmap.height};
}

UiRect AbortTextRect(UiSize window) { return {30, 27, window.width - 80, window.height - 91}; }

// A zero or negative average width gives 0 instead of a division fault. A box 400 wide with
// 8-pixel characters gives 393 / 8 = 49.
int32_t SummaryWidthInCharacters(int32_t aboveWidth, int32_t avgWidth) {
    return avgWidth > 0 ? (aboveWidth - avgWidth + 1) / avgWidth : 0;
}

SummaryLayout SummaryInfoLayout(UiRect above, UiRect parent, int32_t labelHeight, int32_t lines,
                                int32_t textHeight, int32_t externalLeading) {
    SummaryLayout l;
    l.title = {above.x, above.bottom() + 10, above.width, labelHeight};
    // Five lines of 14 pixels with a leading of 2 need 90. If the box starts at 300 and the parent
    // ends at 350, it is cut to 45; with no room left its height is 0, never negative.
    int32_t height = lines * (textHeight + externalLeading) + 10;
    const int32_t top = l.title.bottom() + 5;
    // A box that would come closer than 5 pixels to the parent's bottom ends
    // 5 pixels above it; its text is cut, not scrolled.
    if (top + height > parent.bottom() - 5) height = std::max(0, parent.bottom() - 5 - top);
    l.box = {l.title.x, top, l.title.width, height};
    return l;
}

// The two right-hand boxes together end level with the left one. On a 640 by 400 page the columns
// are 300 wide; the upper right box spans 10 to 281 and the lower 301 to 390, which is also the
// left box's bottom.
OverviewLayout OverviewGroupLayout(UiSize page) {
    constexpr int32_t m = 20, k = 85;
    const int32_t c = (page.width - 2 * m) / 2;
    OverviewLayout l;
    l.left = {10, 10, c, page.height - m};
    l.upperRight = {10 + c + m, 10, c, (page.height - m) - k - m - 4};
    l.lowerRight = {l.upperRight.x, l.upperRight.bottom() + m, c, k + 4};
    return l;
}

// Places the tip below the cursor and moves it back when it would leave the screen. With a screen
// 800 wide, a tip 100 wide and the cursor at 790, x goes from 788 to 698, so the tip ends 2 pixels
// inside the edge.
UiRect TooltipRect(int32_t x, int32_t y, UiSize tip, UiSize screen) {
    UiRect r{x - 2, y + 22, tip.width, tip.height};
    if (r.x < 0) r.x += 2 - r.x;
    else if (screen.width < r.right()) r.x += screen.width - r.right() - 2;
    // Moving up by 42 turns the offset of 22 below the cursor into a top edge 20 above it.
    if (screen.height < r.bottom()) r.y -= 42;
    return r;
}

// Reserves a band at the bottom for the button and the group, and gives the rest to the text. With
// a base height under 27 and a panel 400 high, the band starts at 310 and the text is 295 high.
// The less and more rectangles carry no panel offset.
InfoPanelLayout InfoPanelGeometry(UiSize panel, UiSize baseUnits, UiSize ok) {
    const bool large = baseUnits.height >= 27;
    const int32_t band = large ? 110 : 90;
    const int32_t d = 18 * baseUnits.width;
    const int32_t groupHeight = large ? 75 : 60;
    InfoPanelLayout l;
    l.text = {15, 15, std::max(0, panel.width - 30), std::max(0, panel.height - 15 - band)};
    const int32_t bandTop = panel.height - band;
    l.ok = {15, bandTop + (band - ok.height) / 2, ok.width, ok.height};
    l.group = {l.ok.right() + 15, bandTop + (band - groupHeight) / 2, d, groupHeight};
    l.less = {5, 18, d - 15, 20};
    l.more = {5, 38, d - 15, 20};
    return l;
}

// Each direction grows on its own and neither ever shrinks, so calling this for several texts
// gives a size that holds them all.
UiSize GrowSizeToText(UiSize size, UiSize origin, UiSize text) {
    return {std::max(size.width, origin.width + text.width), std::max(size.height, origin.height + text.height)};
}

int32_t PageButtonWidth(int32_t captionWidth) { return std::max(140, captionWidth + 30); }

UiRect PageBottomButton(int32_t pageWidth, int32_t pageHeight, int32_t captionWidth) {
    const int32_t b = PageButtonWidth(captionWidth);
    return {(pageWidth - b) / 2, pageHeight - 55, b, 40};
}

// The limits are exclusive: a width of exactly 800 gets size 14, and exactly 640 gets 12.
FontSpec StatusPageFont(int32_t fullScreenWidth) {
    if (fullScreenWidth > 800) return {18, 400};
    if (fullScreenWidth > 640) return {14, 700};
    return {12, 700};
}

// Label and description together take five tenths of the panel, so the gauge starts at the same x
// whatever the label width. For a panel of 800 and a label of 100, the description starts at 104,
// the gauge at 406 and the status at 488.
StatusRow StatusRowLayout(int32_t panelWidth, int32_t labelWidth, int32_t rowHeight, int32_t row) {
    const int32_t f = panelWidth / 10;
    const int32_t y = 5 + row * rowHeight;
    StatusRow r;
    r.label = {2, y, labelWidth, rowHeight};
    r.description = {r.label.right() + 2, y, 5 * f - labelWidth, rowHeight};
    r.gauge = {r.description.right() + 2, y, f, rowHeight};
    r.status = {r.gauge.right() + 2, y, panelWidth - 6 * f - 40, rowHeight};
    return r;
}

int32_t StatusPanelHeight(int32_t rowHeight, int32_t count, int32_t barWidth) {
    return 5 + (count + 1) * rowHeight + barWidth;
}

// Index 0 is the space left of the cancel button and any other index the space right of it. The
// equal widths fit when that button is centred: a page of 640 with a button of 140 leaves 250 on
// each side.
UiRect ClearanceLogoRect(int32_t pageWidth, int32_t pageHeight, int32_t splitterHeight, UiRect cancel,
                         int32_t index) {
    const int32_t width = (pageWidth - cancel.width) / 2;
    return {index == 0 ? 0 : cancel.right(), splitterHeight + 1, width, pageHeight - splitterHeight - 2};
}

// A list 400 wide gives 200, 100, 48 and 48. The 2 pixels taken off each of the last two columns
// keep the total, 396, below the list width.
LogColumns LogColumnWidths(int32_t listWidth) {
    LogColumns c;
    c.device = listWidth / 2;
    c.tested = (listWidth - c.device) / 2;
    c.errors = c.tested / 2 - 2;
    c.time = c.errors;
    return c;
}

}  // namespace geom
