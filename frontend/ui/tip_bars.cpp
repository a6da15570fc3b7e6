/*
 * Turns mouse movement over a tool bar into hints, and draws a small clock and fallback button
 * pictures. The control bar finds the button under the cursor and passes its command to a hint
 * callback when that button changes. The status bar splits a hint at its first newline: the first
 * part is shown in the bar, and the rest goes to the tooltip, but only while the control bar is
 * handling a move. The tooltip then waits on a platform timer before it appears near the cursor.
 * The clock is redrawn by a periodic platform timer of its own.
 */
#include "tip_bars.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <cstring>

#include "contract/error_stream.h"
#include "platform/clock.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "zvx_util.h"

namespace {

// True only while TTipControlBar::MouseMove runs. SetHintText reads it to tell a hint caused by
// the mouse, which also gets a tooltip, from one set in any other way.
bool g_mouseMove = false;
// Shared by all status bars. It keeps the last non-null hint whole, newline included; clearing a
// hint with null leaves it as it was.
char g_hint[TTipStatusBar::kHintBuffer] = {};
constexpr size_t kResourceString = 512;

// Platform timers run from the platform pump, which Qt's loop enters only
// when a message is queued; on the real clock a Qt timer of the same period
// pumps once so that the platform timer is served. A manual clock moves only
// when a test says, and the test pumps.
void nudge_pump_after(uint32_t ms, QObject* context) {
    if (plat::clock().is_manual()) return;
    // The extra millisecond lets the platform timer fall due before the pump looks for it. Passing
    // the context drops the shot if that object is destroyed first.
    QTimer::singleShot(static_cast<int>(ms) + 1, context, [] { plat::pump_messages(); });
}

QFont system_font() { return QApplication::font(); }

}  // namespace

bool TipMouseMoveFlag() { return g_mouseMove; }

// --- tooltip -----------------------------------------------------------------

TToolTip::TToolTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(kClassName);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    hide();
}

// The pending timer's callback holds this object's pointer, so the timer must be gone before the
// object is.
TToolTip::~TToolTip() { Cancel(); }

// A zero timer_ means that nothing is pending, so repeated calls are harmless.
void TToolTip::Cancel() {
    if (timer_) plat::kill_timer(timer_);
    timer_ = 0;
}

void TToolTip::SetText(const char* text) {
    // Null and empty text act alike: they stop a pending tip and hide a visible one.
    text_ = text ? text : "";
    setWindowTitle(QString::fromUtf8(text_.c_str()));
    if (text_.empty()) {
        Cancel();
        hide();
        return;
    }
    const QFontMetrics fm(system_font());
    width_ = fm.horizontalAdvance(QString::fromUtf8(text_.c_str())) + 5;
    height_ = fm.height() + 4;
    // The old tip disappears at once and the new one is seen only after the full delay.
    hide();
    // A new text restarts the delay.
    Cancel();
    timer_ = plat::set_timer(kShowDelayMs, [this](uint32_t) { Timer(); });
    nudge_pump_after(kShowDelayMs, this);
}

void TToolTip::Timer() {
    // Ignores a call that arrives after the tip was cancelled. The Cancel below then makes the
    // timer fire once for each text.
    if (!timer_) return;
    Cancel();
    // The cursor is read when the delay ends, so the tip appears where the mouse is now and not
    // where it was when the text was set.
    const QPoint cursor = QCursor::pos();
    const UiMetrics& m = Metrics();
    const UiRect r = geom::TooltipRect(cursor.x(), cursor.y(), {width_, height_}, {m.DesktopWidth(), m.DesktopHeight()});
    setGeometry(r.x, r.y, r.width, r.height);
    show();
    raise();
    // Paints at once instead of waiting for the event loop to deliver a paint event.
    repaint();
}

void TToolTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the size given, so without the -1 the right
    // and bottom edges would fall outside the widget.
    p.drawRect(0, 0, width() - 1, height() - 1);  // the thin border
    p.setFont(system_font());
    p.setBackgroundMode(Qt::TransparentMode);
    const QString shown = QString::fromUtf8(text_.c_str()).left(kPaintedChars);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// --- status bar ----------------------------------------------------------------

TTipStatusBar::TTipStatusBar(TToolTip* tooltip, QWidget* parent) : QStatusBar(parent), tooltip_(tooltip) {
    setSizeGripEnabled(false);
}

const char* TTipStatusBar::HintBuffer() { return g_hint; }

// For "Open\nOpens a file" the bar shows "Open" and the tooltip gets "Opens a file". Without a
// newline the tip is empty, which hides the tooltip if the mouse caused the hint. Null clears both
// displays whatever the cause.
void TTipStatusBar::SetHintText(const char* text) {
    if (!text) {
        if (tooltip_) tooltip_->SetText(nullptr);
        clearMessage();
        return;
    }
    // Hints are bounded by the buffer whatever their source.
    dlerr::copy_text(g_hint, sizeof g_hint, text);
    // The buffer is cut in place at the newline, so both parts can be used as C strings without a
    // second copy.
    char* lf = std::strchr(g_hint, '\n');
    const char* tip = "";
    if (lf) {
        *lf = '\0';
        tip = lf + 1;
    }
    showMessage(QString::fromUtf8(g_hint));
    if (g_mouseMove && tooltip_) tooltip_->SetText(tip);
    // Puts the newline back so that HintBuffer returns the whole hint again.
    if (lf) *lf = '\n';
}

void TTipStatusBar::SetHintCommand(int32_t command) {
    // Negative means no command; MouseMove sends -1 when the cursor is over no button. Zero is
    // looked up like any other command.
    if (command < 0) return SetHintText(nullptr);
    char text[kResourceString] = {};
    GetModuleResourceString(plat::module_find("VSLDIAG.EXE"), static_cast<uint32_t>(command), text, sizeof text);
    SetHintText(text);
}

// --- control bar -----------------------------------------------------------------

TTipControlBar::TTipControlBar(TToolTip* tooltip, QWidget* parent)
    : QToolBar(parent), tooltip_(tooltip), exclusive_(new QButtonGroup(this)) {
    exclusive_->setExclusive(true);
    setMovable(false);
    setFloatable(false);
    setOrientation(Qt::Horizontal);
    // Without tracking, Qt sends move events only while a button is held, and hovering would give
    // no hints.
    setMouseTracking(true);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
}

void TTipControlBar::RemoveGadgets() {
    // Both members hold plain pointers to the buttons, so they are dropped before the buttons are
    // deleted.
    hintGadget_ = nullptr;
    buttons_.clear();
    // Removing only releases a gadget; its action owns it and deletes it.
    const QList<QAction*> gadgets = actions();
    // The action list is copied first because clear() empties it and the actions could no longer
    // be found for deletion.
    clear();
    qDeleteAll(gadgets);
}

// The command is stored as a property on the button; SetPressed, Button and MouseMove read it back
// from there. An exclusive button is checkable and joins the group in which one button at a time
// is down.
QToolButton* TTipControlBar::AddButton(uint32_t command, const QImage& bitmap, bool exclusive) {
    auto* b = new QToolButton(this);
    b->setIcon(QIcon(QPixmap::fromImage(bitmap)));
    b->setIconSize(bitmap.size());
    b->setCheckable(exclusive);
    if (exclusive) exclusive_->addButton(b);
    b->setAutoRaise(false);
    b->setMouseTracking(true);
    b->setProperty("command", command);
    // Mouse events over a button go to the button, not to the bar, so the filter is how the bar
    // learns of them.
    b->installEventFilter(this);
    connect(b, &QToolButton::clicked, this, [this, command] {
        if (command_) command_(command);
    });
    addWidget(b);
    buttons_.push_back(b);
    return b;
}

void TTipControlBar::AddSeparator() {
    auto* s = new QWidget(this);
    s->setFixedWidth(kSeparatorWidth);
    // Lets moves over the gap reach the bar. Otherwise the hint of the button just left would stay
    // while the cursor rests on the separator.
    s->setMouseTracking(true);
    addWidget(s);
}

// Presses the checkable button with this command and raises the others; zero, or a command no such
// button has, raises them all. Changing the checked state doesn't emit clicked, so no command
// runs.
void TTipControlBar::SetPressed(uint32_t command) {
    // An exclusive group keeps one button down; all up needs it open.
    exclusive_->setExclusive(false);
    for (QToolButton* b : buttons_)
        if (b->isCheckable()) b->setChecked(command && b->property("command").toUInt() == command);
    exclusive_->setExclusive(true);
    update();
}

QToolButton* TTipControlBar::Button(uint32_t command) const {
    for (QToolButton* b : buttons_)
        if (b->property("command").toUInt() == command) return b;
    return nullptr;
}

QToolButton* TTipControlBar::GadgetAt(const QPoint& pos) const {
    // Hidden buttons are skipped because their old geometry could still contain the point.
    for (QToolButton* b : buttons_)
        if (b->isVisible() && b->geometry().contains(pos)) return b;
    return nullptr;
}

bool TTipControlBar::captured() const {
    for (QToolButton* b : buttons_)
        if (b->isDown()) return true;
    return false;
}

// The hint callback must set its text before it returns, because the flag that lets a tooltip
// through is lowered straight afterwards. Moves within one button don't call it again, so they
// don't restart the tooltip's delay.
void TTipControlBar::MouseMove(const QPoint& pos) {
    QToolButton* gadget = GadgetAt(pos);
    // While a button is held down, dragging off it doesn't clear the tooltip here.
    if (!captured() && !gadget && tooltip_) tooltip_->SetText(nullptr);
    g_mouseMove = true;
    // Entering a gadget sets its hint; leaving all of them clears it.
    if (gadget != hintGadget_) {
        hintGadget_ = gadget;
        if (hint_) hint_(gadget ? static_cast<int32_t>(gadget->property("command").toUInt()) : -1);
    }
    g_mouseMove = false;
}

// Hides the tip or stops a pending one. hintGadget_ is kept, so the tip doesn't come back until
// the cursor has left the button.
void TTipControlBar::LeftButtonDown() {
    if (tooltip_) tooltip_->SetText(nullptr);
}

bool TTipControlBar::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Positions arrive in the child's coordinates, and mapToParent gives bar coordinates only for
    // a direct child.
    if (w && w->parentWidget() == this) {
        if (e->type() == QEvent::MouseMove)
            MouseMove(w->mapToParent(static_cast<QMouseEvent*>(e)->position().toPoint()));
        else if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            LeftButtonDown();
    }
    return QToolBar::eventFilter(watched, e);
}

void TTipControlBar::mouseMoveEvent(QMouseEvent* e) {
    MouseMove(e->position().toPoint());
    QToolBar::mouseMoveEvent(e);
}

void TTipControlBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) LeftButtonDown();
    QToolBar::mousePressEvent(e);
}

void TTipControlBar::leaveEvent(QEvent* e) {
    // This point lies outside the buttons, so leaving the bar takes the same path as moving off a
    // button.
    MouseMove(QPoint(-1, -1));
    QToolBar::leaveEvent(e);
}

// --- clock ---------------------------------------------------------------------------

TTimerWindow::TTimerWindow(TTimeGadget* gadget) : gadget_(gadget) {
    // The callback reaches the gadget through this object, so the destructor has to kill the
    // timer.
    timer_ = plat::set_timer(kPeriodMs, [this](uint32_t) { gadget_->Invalidate(); });
    if (!plat::clock().is_manual()) {
        auto* nudge = new QTimer(gadget);
        nudge->setInterval(static_cast<int>(kPeriodMs) + 1);
        QObject::connect(nudge, &QTimer::timeout, [] { plat::pump_messages(); });
        nudge->start();
        nudge_ = nudge;
    }
}

TTimerWindow::~TTimerWindow() {
    if (timer_) plat::kill_timer(timer_);
    // The gadget is also this timer's Qt parent. Its destructor deletes the timer window before Qt
    // deletes children, so the timer is still alive here, and deleting it removes it from the
    // parent.
    delete nudge_;
}

TTimeGadget::TTimeGadget(int32_t id, int32_t borderStyle, QWidget* parent)
    : QWidget(parent), id_(id), borderStyle_(borderStyle) {
    constexpr int32_t kThinBorder = 1;
    setFixedSize(kWidth * kThinBorder, kHeight * kThinBorder);
    timerWindow_ = new TTimerWindow(this);
}

TTimeGadget::~TTimeGadget() {
    delete timerWindow_;
    timerWindow_ = nullptr;
}

std::string TTimeGadget::FormattedTime() {
    const plat::LocalTime t = plat::local_time();
    char time[64] = {}, date[64] = {};
    FormatTime(time, t.hour, t.minute, 61);  // 61: no seconds
    FormatShortDate(date, t.month, t.day, t.year);
    return std::string(time) + " " + date;
}

void TTimeGadget::Invalidate() {
    // Counts requests, not paints: Qt may merge several updates into one paint.
    ++invalidations_;
    update();
}

void TTimeGadget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The embossed border of the gadget.
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    // The time is read during painting, so a delayed paint still shows the current time. painted_
    // keeps the text last drawn.
    painted_ = FormattedTime();
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(painted_.c_str()));
}

// Draws a 24 by 22 picture from the bitmap number: 5022 is an arrow pointing left, 5021 one
// pointing right, and others show letters from the caption.
QImage ControlBarBitmap(int32_t bitmap, const std::string& caption) {
    QImage image(24, 22, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(QColor(0, 0, 128));
    if (bitmap == 5022 || bitmap == 5021) {
        const bool left = bitmap == 5022;
        const QPointF arrow[3] = {{left ? 6.0 : 18.0, 11.0}, {left ? 17.0 : 7.0, 4.0}, {left ? 17.0 : 7.0, 18.0}};
        p.drawPolygon(arrow, 3);
        return image;
    }
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    // One word gives its first two letters, more words their initials.
    const QStringList words = QString::fromUtf8(caption.c_str()).split(' ', Qt::SkipEmptyParts);
    // "Log" gives "Lo", and "Run All Tests" gives "RA" because the loop stops after two words. A
    // blank caption leaves this empty, and the fallback letter is used.
    QString letters = words.size() == 1 ? words[0].left(2) : QString();
    for (qsizetype i = 0; words.size() > 1 && i < 2; ++i) letters += words[i].left(1);
    if (letters.isEmpty()) letters = bitmap == 5032 ? "P" : "?";
    p.drawText(image.rect(), Qt::AlignCenter, letters);
    return image;
}
