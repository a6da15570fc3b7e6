/*
 * Builds the tab strip with its page windows, and the titled summary boxes that go on a page. A
 * tab item first adds its tab to the control, then measures that tab to place a hidden page
 * window. A summary box asks the engine for its lines, falls back on a category's report text
 * refitted to the box width, and is laid out by the number of lines found. The boxes share one
 * static buffer, so each copies its text into its own widget before the next is built.
 */
#include "tab_item.h"

#include <QFontMetrics>
#include <cmath>
#include <cstring>
#include <string>
#include <algorithm>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTextCursor>
#include <QTextDocument>

#include "ui_fonts.h"
#include "zvx_eng.h"
#include "zvx_util.h"

ZVXTabControl::ZVXTabControl(QWidget* parent, const UiRect& rect) : QWidget(parent), bar_(new QTabBar(this)) {
    SetControlId(this, kId);
    setGeometry(rect.x, rect.y, rect.width, rect.height);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(false);
    bar_->setMouseTracking(false);
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int) {
        // setting_ is true while Add or SetSel changes the bar, so onChange_ hears only of changes
        // made elsewhere, such as a click.
        if (!setting_ && onChange_) onChange_();
    });
}

int32_t ZVXTabControl::Add(const std::string& caption) {
    // QTabBar makes the first tab added the current one and emits currentChanged; the flag keeps
    // that from onChange_.
    setting_ = true;
    const int32_t index = bar_->addTab(QString::fromStdString(caption));
    setting_ = false;
    bar_->setTabToolTip(index, QString());
    bar_->resize(width(), bar_->sizeHint().height());
    return index;
}

UiRect ZVXTabControl::TabRect(int32_t index) const {
    const QRect r = bar_->tabRect(index);
    return {r.x(), r.y(), r.width(), r.height()};
}

void ZVXTabControl::SetSel(int32_t index) {
    setting_ = true;
    bar_->setCurrentIndex(index);
    setting_ = false;
}

void ZVXTabControl::resizeEvent(QResizeEvent*) { bar_->resize(width(), bar_->sizeHint().height()); }

void ZVXTabControl::paintEvent(QPaintEvent*) {
    // The frame of the display area below the tabs.
    QStylePainter p(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int32_t top = bar_->count() ? TabRect(0).bottom() : 0;
    // Must follow initFrom, which sets rect to the whole widget.
    frame.rect = QRect(0, top, width(), height() - top);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    p.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

// index_ is set by Add before the body runs, so the tab already exists when its height is
// measured. The page takes its size from the control as it is now: a control 810 wide and 510 plus
// the tab's height high gives a page of 800 by 500.
ZVXTabItem::ZVXTabItem(const std::string& caption, ZVXTabControl* tabControl)
    : caption_(caption), tabControl_(tabControl), index_(tabControl->Add(caption)) {
    const UiRect tab = tabControl->TabRect(index_);
    const UiRect r = geom::TabPageRect({tabControl->width(), tabControl->height()}, tab.height);
    page_ = new ZVXGrayWindow(tabControl, r.x, r.y, r.width, r.height, caption);
    page_->hide();
}

// The page window goes with its parent, the tab control.
ZVXTabItem::~ZVXTabItem() = default;

void ZVXTabItem::Activate() { page_->setFocus(); }

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A report line "Label . . . . .  Value" drawn again at `width`.
std::string fitted_line(const std::string& line, size_t width) {
    // The leader starts at the first " . " and ends at the first dot followed by two spaces. A
    // line without both is only cut to the width.
    const size_t leader = line.find(" . ");
    const size_t end = leader == std::string::npos ? std::string::npos : line.find(".  ", leader);
    if (end == std::string::npos) return line.substr(0, width);
    const std::string label = trimmed(line.substr(0, leader));
    const std::string value = trimmed(line.substr(end + 3));
    if (value.empty()) return label.substr(0, width);
    std::string out = label;
    if (label.size() + value.size() + 1 >= width) return (label + " " + value).substr(0, width);
    // Dots go in odd columns only, so the leaders of successive lines align. "Port" and "3F8h" at
    // width 20: filling stops at 15 characters, then a space and the value make exactly 20.
    if (out.size() % 2 == 1) out += ' ';
    while (out.size() + value.size() + 1 < width) out += (out.size() % 2 == 1) ? '.' : ' ';
    return out + " " + value;
}

}  // namespace

// Writes the category's level 0 lines, joined by CR LF, and returns their number. Given a buffer
// with a size above 0, it leaves a terminated string there, empty when there is no text or the
// width is not positive.
int32_t CategorySummaryBuffer(char* buffer, size_t size, int32_t category, int32_t width) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    const char* text = GetDataBufferEx(category, 0);
    if (!text || width <= 0) return 0;
    std::string out;
    int32_t lines = 0;
    const std::string all = text;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Indented lines are details of the line above and are left out, as are blank ones.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || trimmed(line).empty()) continue;
        line = fitted_line(line, static_cast<size_t>(width));
        const size_t separator = out.empty() ? 0 : 2;
        // Counts the separator and the final null too. The first line that does not fit ends the
        // list, so no line is stored in part.
        if (out.size() + separator + line.size() + 1 > size) break;
        if (separator) out += "\r\n";
        out += line;
        ++lines;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return lines;
}

ZVXSummaryInfo::ZVXSummaryInfo(QWidget* parent, uint32_t titleId, const UiRect& above, uint32_t mask,
                               int32_t category) {
    const ZVXFonts& fonts = ApplicationFonts();
    const QFontMetrics label(fonts.label);
    const QFontMetrics text(fonts.text);

    static char buffer[kSummaryBuffer];  // the front end's one summary buffer
    buffer[0] = '\0';
    // Qt's advances are fractional: a whole pixel more per character keeps
    // the engine's lines inside the box.
    const int32_t average = static_cast<int32_t>(std::ceil(QFontMetricsF(fonts.text).averageCharWidth()));
    const int32_t width = geom::SummaryWidthInCharacters(above.width, average);
    lines_ = BuildSummaryBufferEx(buffer, mask, width);
    // A negative category turns the fallback off.
    if (lines_ <= 0 && category >= 0) lines_ = CategorySummaryBuffer(buffer, sizeof buffer, category, width);
    if (lines_ < 0) lines_ = 0;
    buffer[kSummaryBuffer - 1] = '\0';

    // Positions are in the parent's client area, so is its bottom.
    const UiRect parentRect{0, 0, parent->width(), parent->height()};
    const geom::SummaryLayout l =
        geom::SummaryInfoLayout(above, parentRect, label.height(), lines_, text.height(), text.leading());

    title_ = new QLabel(QString::fromUtf8(GetFEResourceString(titleId)), parent);
    title_->setGeometry(l.title.x, l.title.y, l.title.width, l.title.height);
    title_->setFont(fonts.label);

    box_ = new ZVXGrayWindow(parent, l.box.x, l.box.y, l.box.width, l.box.height, "");
    text_ = new QPlainTextEdit(box_);
    text_->setGeometry(0, 0, l.box.width, l.box.height);
    text_->setPlainText(QString::fromUtf8(buffer));
    text_->setReadOnly(true);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setFrameShape(QFrame::NoFrame);
    // One row per line, as the layout's height is computed from lines_.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The engine's lines are as wide as the box: no margin inside it.
    text_->document()->setDocumentMargin(0);
    text_->setFont(fonts.text);
    text_->moveCursor(QTextCursor::Start);
    // Qt keeps a child added to an already visible parent hidden until it is shown.
    title_->show();
    box_->show();
}

// The box stays with the parent, as the page's other windows do.
ZVXSummaryInfo::~ZVXSummaryInfo() {
    delete title_;
    delete text_;
}

UiSize TextExtent(const QFont& font, const std::string& text) {
    const QFontMetrics fm(font);
    // split returns at least one entry, so empty text is still one line high, and a trailing line
    // feed adds a line.
    const QStringList lines = QString::fromUtf8(text.c_str()).split('\n');
    int32_t width = 0;
    for (const QString& line : lines) width = std::max<int32_t>(width, fm.horizontalAdvance(line));
    return {width, static_cast<int32_t>(lines.size()) * fm.height()};
}

UiSize GrowSizeToText(const QFont& font, UiSize size, UiSize origin, const std::string& text) {
    return geom::GrowSizeToText(size, origin, TextExtent(font, text));
}
