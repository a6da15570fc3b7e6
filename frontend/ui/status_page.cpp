/*
 * Builds a tab page that shows the progress of a test run and feeds it while the run goes on. The
 * constructor measures fonts, lays out a splitter with the gauge rows above and the text log
 * below, and adds a side list of run details if asked. BeginRun() clears the last run, then the
 * setters change single parts: gauges go through colour_gauge(), details through set_run_info(),
 * which does nothing on a page built without the list. The cancel button asks first and then calls
 * the cancel_ callback.
 */
#include "status_page.h"
#include "plain_windows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "factory_windows.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/windows.h"
#include "run_host.h"
#include "ui_fonts.h"
#include "zvx_util.h"

namespace {

// The position here fixes the row number used throughout: set_run_info() counts from 1, so
// "Station:" is row 1, "Elapsed Time:" row 6 and "PELKO-W.VER:" row 11. Moving a label means
// changing the row numbers in the setters and in ReadRunSources() too.
constexpr const char* kRunInfoLabels[ZVXStatusTabItem::kRunInfoRows] = {
    "Station:",      "Serial Number:", "CFGCODE.INI:", "TDF Name:",    "TDF Version:",
    "Elapsed Time:", "Run-In Parameters:", "Run-In Time:", "Remaining Time:", "Pass Number:",
    "PELKO-W.VER:",  "PELKO-D.VER:",   "PELKO-C.VER:", "PELKO-S.VER:", "PELKO-F.VER:",
};
// Same order as the last five labels above, since the constructor puts entry i into row 11 + i.
constexpr const char* kVersionFiles[5] = {"C:\\PELKO-W.VER", "C:\\PELKO-D.VER", "C:\\PELKO-C.VER",
                                          "C:\\PELKO-S.VER", "C:\\PELKO-F.VER"};
constexpr int32_t kVersionBytes = 256;
// Row 7, "Run-In Parameters:", is a heading over the rows after it, so its value starts blank
// where the others start as "None".
constexpr int32_t kRunInfoHeading = 7;

// Goes through c_str(), so text after an embedded NUL is not shown.
QString qs(const std::string& s) { return QString::fromUtf8(s.c_str()); }


// The height is set in pixels, not points, so the text keeps in step with a layout that is
// computed in pixels. Only two weights come out: a spec of 700 or more gives bold, anything less
// gives normal.
QFont page_font(int32_t languageIndex) {
    const geom::FontSpec spec = geom::StatusPageFont(Metrics().FullScreenWidth());
    const bool japanese = languageIndex == 11;
    QFont f(japanese ? QString::fromUtf8("ＭＳ Ｐゴシック") : QStringLiteral("Times New Roman"));
    f.setStyleStrategy(QFont::PreferQuality);
    f.setPixelSize(spec.height);
    f.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
    return f;
}

// Bar and percentage text change together, so the text keeps its contrast with the bar. The raw
// colour also stays on the widget as the "runColour" property, where it can be read without going
// back through the palette.
void colour_gauge(QProgressBar* gauge, uint32_t colour) {
    QPalette p = gauge->palette();
    p.setColor(QPalette::Highlight, RunColourOf(colour));
    p.setColor(QPalette::HighlightedText, GaugeTextColourOf(colour));
    gauge->setPalette(p);
    gauge->setProperty("runColour", colour);
}

}  // namespace

// Takes the colour as 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue
// 0.
QColor RunColourOf(uint32_t colour) {
    return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// Measures against the current contents width, so the result changes with a resize as well as with
// a new text. A text that fits comes back unchanged, which paintEvent() uses to tell whether
// anything was cut.
QString ZVXElidedLabel::Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ZVXElidedLabel::paintEvent(QPaintEvent*) {
    const QString shown = Shown();
    const QString tip = shown == text() ? QString() : text();
    // The tooltip is settled while painting because that is when text and width are both final.
    // The comparison avoids a tooltip change event on each repaint.
    if (toolTip() != tip) setToolTip(tip);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}

QColor GaugeTextColourOf(uint32_t colour) {
    // Luminance from the sRGB weights of the primaries (in ten-thousandths).
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // The weights add up to 10000, so the result stays within 0 to 255. Pure green gives 7152 *
    // 255 / 10000 = 182 and gets black text; pure red gives 54 and gets white.
    const uint32_t luma = (2126 * r + 7152 * g + 722 * b) / 10000;
    return luma >= 128 ? QColor(Qt::black) : QColor(Qt::white);
}

// Returns "None" only when the file can't be opened; an empty file gives an empty string. At most
// 256 bytes are read, and a NUL among them ends the text early.
std::string ReadVersionFile(const std::string& path) {
    std::ifstream in(plat::map_path(path), std::ios::binary);
    if (!in) return "None";
    // One byte more than is read, so a file that fills the limit still has room for its
    // terminator.
    char text[kVersionBytes + 1] = {};
    in.read(text, kVersionBytes);
    const std::streamsize n = in.gcount();
    text[n > 0 ? n : 0] = '\0';
    return std::string(text);
}

ZVXStatusTabItem::ZVXStatusTabItem(ZVXTabControl* tabControl, int32_t visibleSlots, bool runInfo,
                                   int32_t languageIndex)
    : ZVXTabItem("Status", tabControl), font_(page_font(languageIndex)) {
    QWidget* page = PageWindow();
    const int32_t w = page->width(), h = page->height();
    container_ = new ZVXGrayWindow(page, 0, 0, w, h, "");

    splitter_ = new QSplitter(Qt::Vertical, container_);
    splitter_->setGeometry(0, 0, w, h - 70);
    // One bar thickness, five times the style's handle width, serves both splitters and is also
    // taken off the height shared out at the end. It has to be read before setHandleWidth()
    // replaces the style's value.
    const int32_t bar = splitter_->handleWidth() * 5;
    splitter_->setHandleWidth(bar);
    splitter_->setChildrenCollapsible(false);

    auto* panelFrame = new QFrame(splitter_);
    panelFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panelFrame->setAutoFillBackground(true);
    panel_ = panelFrame;

    QWidget* lower = nullptr;
    // Made without a parent: addWidget() below hands it to whichever splitter ends up holding it.
    text_ = new ZVXInfoEdit(nullptr, -1, "", {0, 0, 0, 0}, false);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFont(ApplicationFonts().text);
    // Bounds the log for long runs: once kTextLines blocks are reached, the oldest go as new ones
    // arrive.
    text_->setMaximumBlockCount(kTextLines);
    if (runInfo) {
        auto* lowerSplit = new QSplitter(Qt::Horizontal);
        lowerSplit->setHandleWidth(bar);
        lowerSplit->addWidget(text_);
        auto* scroll = new QScrollArea();
        scroll->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Created only when the run details are wanted. Later code tests this pointer to know
        // whether the page has the list.
        runInfo_ = new QWidget();
        scroll->setWidget(runInfo_);
        lowerSplit->addWidget(scroll);
        lowerSplit->setSizes({w / 2, w - w / 2});
        lower = lowerSplit;
    } else {
        lower = text_;
    }
    splitter_->addWidget(lower);

    // The bottom band: the 1 x 1 default button and Cancel Testing.
    default_ = new QPushButton(container_);
    // Activate() gives the focus to this button. It has no click handler here, so a key press that
    // lands on it cancels nothing.
    default_->setGeometry(5, h - 55, 1, 1);
    default_->setFlat(true);
    default_->setDefault(true);
    SetControlId(default_, -1);
    const std::string caption = "Cancel Testing";
    const UiRect cancel =
        geom::PageBottomButton(w, h, QFontMetrics(QApplication::font()).horizontalAdvance(qs(caption)));
    cancelButton_ = new ZVXButton(container_, kCancelTesting, caption, cancel.x, cancel.y, cancel.width,
                                  cancel.height, false);
    // Stays disabled until SetCancelEnabled(true).
    cancelButton_->setEnabled(false);
    // container_ is the context object, so the connection ends when the container is destroyed.
    QObject::connect(cancelButton_, &QPushButton::clicked, container_, [this] { CmCancelTesting(); });

    // Label column and row height from the page font.
    const QFontMetrics fm(font_);
    // The widest caption sets the column for all rows. This and the row height must be known
    // before the first make_row(), which passes both to the row layout.
    labelWidth_ = fm.horizontalAdvance(QStringLiteral("Overall"));
    for (int32_t n = 1; n <= kSlots; ++n)
        labelWidth_ = std::max<int32_t>(labelWidth_, fm.horizontalAdvance(QStringLiteral("Test %1:").arg(n)));
    rowHeight_ = std::max<int32_t>(fm.height(), QFontMetrics(QApplication::font()).height() + 2);

    // The overall row takes layout index 0, which shifts the tests by one: slot 0 is "Test 1:" at
    // index 1.
    make_row(overall_, "Overall", 0);
    for (int32_t n = 0; n < kSlots; ++n) make_row(slots_[static_cast<size_t>(n)], "Test " + std::to_string(n + 1) + ":", n + 1);
    panel_->setMinimumHeight(0);
    // Rows use indexes 0 to kSlots, so the top of the row at kSlots + 1 is the height that just
    // holds them.
    panel_->resize(w, geom::StatusRowLayout(w, labelWidth_, rowHeight_, kSlots + 1).label.y);

    if (runInfo_) {
        const QFontMetrics sys(QApplication::font());
        int32_t labelW = sys.horizontalAdvance(QStringLiteral("None"));
        for (const char* l : kRunInfoLabels) labelW = std::max<int32_t>(labelW, sys.horizontalAdvance(QString::fromUtf8(l)));
        // Room for 88 digits, so that long values such as version texts have space; the scroll
        // area takes care of the excess width.
        const int32_t valueW = 8 * sys.horizontalAdvance(QStringLiteral("01234567890"));
        for (int32_t r = 0; r < kRunInfoRows; ++r) {
            auto* label = new QLabel(QString::fromUtf8(kRunInfoLabels[r]), runInfo_);
            label->setFont(font_);
            label->setGeometry(2, 5 + r * rowHeight_, labelW, rowHeight_);
            auto* value = new QLabel(r + 1 == kRunInfoHeading ? QString() : QStringLiteral("None"), runInfo_);
            value->setFont(font_);
            value->setGeometry(2 + labelW + 4, 5 + r * rowHeight_, valueW, rowHeight_);
            runInfoValues_[static_cast<size_t>(r)] = value;
        }
        runInfo_->resize(2 + labelW + 4 + valueW, 5 + kRunInfoRows * rowHeight_);
        // Must follow the loop above, because set_run_info() writes to the labels made there. The
        // version files are read once, here; BeginRun() doesn't read them again.
        for (int32_t i = 0; i < 5; ++i) set_run_info(11 + i, ReadVersionFile(kVersionFiles[i]));
    }

    const int32_t shownSlots = std::clamp(visibleSlots, 1, kSlots);
    // The panel gets the height for the requested number of tests, but no more than the splitter
    // has. With h = 600 and bar = 20 there are 510 pixels to share: a wish for 300 leaves 210 for
    // the lower part, a wish for 700 is cut to 510 and leaves 0.
    const int32_t top = std::min(geom::StatusPanelHeight(rowHeight_, shownSlots, bar), h - 70 - bar);
    splitter_->setSizes({top, std::max(0, h - 70 - bar - top)});

    const int32_t splitterHeight = h - 70;
    // Worked out now because the cancel button's rectangle is local to the constructor;
    // ShowClearanceLogos() uses the results later.
    for (int32_t i = 0; i < 2; ++i) logoRects_[i] = geom::ClearanceLogoRect(w, h, splitterHeight, cancel, i);
    container_->show();
}

// Needs panel_, labelWidth_ and rowHeight_ to be set. The widgets become children of panel_, and
// the row keeps plain pointers to them.
void ZVXStatusTabItem::make_row(Slot& row, const std::string& label, int32_t index) {
    const geom::StatusRow r = geom::StatusRowLayout(PageWindow()->width(), labelWidth_, rowHeight_, index);
    row.label = new QLabel(qs(label), panel_);
    // Descriptions and results may be longer than their columns at small
    // widths: they end in an ellipsis there, the tooltip holding the rest.
    row.description = new ZVXElidedLabel(panel_);
    row.status = new ZVXElidedLabel(panel_);
    for (QLabel* l : {row.label, row.description, row.status}) {
        l->setFont(font_);
        // Keeps a QLabel from guessing that a text with tags in it is rich text.
        l->setTextFormat(Qt::PlainText);
    }
    row.gauge = new QProgressBar(panel_);
    row.gauge->setRange(0, 100);
    row.gauge->setValue(0);
    row.gauge->setFormat(QStringLiteral("%p%"));
    row.gauge->setTextVisible(true);
    colour_gauge(row.gauge, kColourNormal);
    PlaceAt(row.label, r.label);
    PlaceAt(row.description, r.description);
    PlaceAt(row.gauge, r.gauge);
    PlaceAt(row.status, r.status);
}

// Shows the first count tests and hides the rest, so a count of 3 leaves "Test 1:" to "Test 3:"
// visible. Hidden rows are cleared as well, so no old result turns up when a later run shows more
// of them. Of the time rows only the elapsed time is zeroed; rows 8 to 10 keep their text until
// their setters are called.
void ZVXStatusTabItem::BeginRun(int32_t count) {
    SetOverallStatus("");
    SetRunLine("");
    SetOverallGauge(0, kColourNormal);
    const int32_t shown = std::clamp(count, 0, kSlots);
    for (int32_t n = 0; n < kSlots; ++n) {
        const Slot& s = slots_[static_cast<size_t>(n)];
        for (QWidget* w : {static_cast<QWidget*>(s.label), static_cast<QWidget*>(s.description),
                           static_cast<QWidget*>(s.gauge), static_cast<QWidget*>(s.status)})
            w->setVisible(n < shown);
        s.description->clear();
        s.status->clear();
        s.gauge->setValue(0);
        colour_gauge(s.gauge, kColourNormal);
    }
    text_->clear();
    panel_->hide();
    panel_->show();
    if (runInfo_) {
        ReadRunSources();
        set_time_row(6, 0, 0, 0);
    }
}

// Serial number and configuration code come from the saved factory items, the two profile rows
// from the active loader. Without a loader the function ends early and rows 4 and 5 stay as they
// are.
void ZVXStatusTabItem::ReadRunSources() {
    // Each row keeps its text when its source has nothing.
    char serial[81] = {};
    if (GetSavedFactoryItem("GENERAL", "SerialNumber", serial, sizeof serial - 1) && serial[0]) set_run_info(2, serial);
    ShowCfgCode();
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (!loader) return;
    char text[kProfileTextSize] = {};
    if (loader->GetDXMParameter("_TDFNAME", nullptr, text)) {
        text[sizeof text - 1] = '\0';
        set_run_info(4, text);
    }
    char title[kProfileTextSize] = {}, revision[kProfileTextSize] = {};
    loader->GetDXMParameter("DiagTitle", nullptr, title);
    loader->GetDXMParameter("ProfileRev", nullptr, revision);
    // Cuts title and revision to 80 characters each, so the joined row has at most 161 with the
    // space. kProfileTextSize must be above 80 for this index to exist.
    title[80] = revision[80] = '\0';
    if (title[0] || revision[0]) set_run_info(5, std::string(title) + " " + revision);
}

void ZVXStatusTabItem::ShowCfgCode() {
    char code[256] = {};
    if (GetSavedFactoryItem("Vastel Manufacturing", "CfgCodeINI", code, sizeof code - 1) && code[0]) set_run_info(3, code);
}

void ZVXStatusTabItem::SetOverallStatus(const std::string& text) { overall_.description->setText(qs(text)); }

// The two arguments work separately: a negative percent leaves the bar where it is, and
// kColourKeep leaves its colour. A percent above 100 is shown as 100.
void ZVXStatusTabItem::SetOverallGauge(int32_t percent, uint32_t colour) {
    if (percent >= 0) overall_.gauge->setValue(std::clamp(percent, 0, 100));
    if (colour != kColourKeep) colour_gauge(overall_.gauge, colour);
}

// The run line sits in the status column of the overall row, while SetOverallStatus() fills the
// description column of that row.
void ZVXStatusTabItem::SetRunLine(const std::string& text) { overall_.status->setText(qs(text)); }

// Removing CR and splitting at LF turns "a\r\nb" into two lines. Empty parts are kept, so a text
// that ends in a line break adds an empty line. Moving the cursor to the end brings the newest
// line into view.
void ZVXStatusTabItem::AddStatusLine(const std::string& text) {
    // Lines end CR LF in the page's text; the edit shows them as line breaks.
    // Each line is bounded, and the edit keeps its newest lines only.
    QStringList lines = QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size())).remove('\r').split('\n');
    for (QString& line : lines)
        if (line.size() > kLineChars) line.truncate(kLineChars);
    text_->appendPlainText(lines.join('\n'));
    text_->moveCursor(QTextCursor::End);
}

// Slots count from 0 although their captions count from 1. This and the two setters below ignore a
// slot out of range.
void ZVXStatusTabItem::SetSlotDescription(int32_t slot, const std::string& text) {
    if (slot >= 0 && slot < kSlots) slots_[static_cast<size_t>(slot)].description->setText(qs(text));
}

void ZVXStatusTabItem::SetSlotStatus(int32_t slot, const std::string& text) {
    if (slot >= 0 && slot < kSlots) slots_[static_cast<size_t>(slot)].status->setText(qs(text));
}

void ZVXStatusTabItem::SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour) {
    if (slot < 0 || slot >= kSlots) return;
    QProgressBar* g = slots_[static_cast<size_t>(slot)].gauge;
    if (percent >= 0) g->setValue(std::clamp(percent, 0, 100));
    if (colour != kColourKeep) colour_gauge(g, colour);
}

void ZVXStatusTabItem::SetCancelEnabled(bool enabled) { cancelButton_->setEnabled(enabled); }

void ZVXStatusTabItem::CmCancelTesting() {
    // Turns away a second call that arrives before the question is answered.
    if (confirming_) return;
    confirming_ = true;
    cancelButton_->setEnabled(false);
    const int answer = plat::message_box(0, "Are you sure you want to cancel.", "", plat::kMbYesNo);
    if (answer == plat::kIdYes) {
        // After Yes the button stays disabled, so the same run can't be cancelled twice from here;
        // SetCancelEnabled(true) brings it back. The callback may be unset, hence the test.
        if (cancel_) cancel_();
    } else {
        cancelButton_->setEnabled(true);
    }
    confirming_ = false;
}

void ZVXStatusTabItem::Activate() { default_->setFocus(); }

// The single way into the run details. Rows run from 1 to kRunInfoRows; other rows, or a page
// without the list, are ignored, so callers need not check which kind of page they have.
void ZVXStatusTabItem::set_run_info(int32_t row, const std::string& value) {
    if (!runInfo_ || row < 1 || row > kRunInfoRows) return;
    runInfoValues_[static_cast<size_t>(row - 1)]->setText(qs(value));
}

std::string ZVXStatusTabItem::RunInfoValue(int32_t row) const {
    if (!runInfo_ || row < 1 || row > kRunInfoRows) return {};
    return runInfoValues_[static_cast<size_t>(row - 1)]->text().toStdString();
}

// The buffer starts zeroed and its last byte is set to NUL again after formatting, so the
// conversion to a string stops inside it.
void ZVXStatusTabItem::set_time_row(int32_t row, int32_t h, int32_t m, int32_t s) {
    char text[64] = {};
    ZVXFormatTimeEx(text, h, m, s);
    text[sizeof text - 1] = '\0';
    set_run_info(row, text);
}

void ZVXStatusTabItem::SetRunLabel(const std::string& label) { set_run_info(1, label); }
void ZVXStatusTabItem::SetElapsedTime(int32_t h, int32_t m, int32_t s) { set_time_row(6, h, m, s); }
void ZVXStatusTabItem::SetRunInTime(int32_t h, int32_t m, int32_t s) { set_time_row(8, h, m, s); }
void ZVXStatusTabItem::SetRemainingTime(int32_t h, int32_t m, int32_t s) { set_time_row(9, h, m, s); }
void ZVXStatusTabItem::SetPassCount(int32_t passes) { set_run_info(10, std::to_string(passes)); }

void ZVXStatusTabItem::ShowClearanceLogos() {
    for (int32_t i = 0; i < 2; ++i) {
        // Makes repeated calls harmless: a logo that exists is kept, and only a missing one is
        // created.
        if (logos_[i]) continue;
        const UiRect& r = logoRects_[i];
        logos_[i] = new ZVXClearanceLogoWindow(container_, r.x, r.y, r.width, r.height);
        logos_[i]->show();
    }
}
