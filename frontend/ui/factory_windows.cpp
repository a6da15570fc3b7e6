/*
 * Lets the user pick normal or clearance mode in a modal window, and shows a logo that blinks
 * between two pictures. The chooser measures its texts, has the geometry function place them, and
 * sends button clicks and the N and C keys through one method, which stores the mode and posts the
 * close; Execute then returns the stored mode. The logo draws both pictures once in its
 * constructor, and a timer flips the index that its paint handler reads.
 */
#include "factory_windows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

#include "tab_item.h"

namespace {
constexpr const char* kCaption = "FPIA Mode";
constexpr const char* kNormalText = "&Normal";
constexpr const char* kClearanceText = "&Clearance";
}  // namespace

// Sizes the buttons first, then the window around them, with gaps of 20 throughout. With a button
// text of 60 by 15 and a caption of 70 by 15, the buttons are 80 by 35 and the window is max(180,
// 70) + 40 = 220 wide and 15 + 35 + 60 = 110 high. The buttons then start at x 20 and x 120.
geom::ModeChooserLayout geom::ModeChooserWindowLayout(const UiMetrics& m, UiSize caption, UiSize buttonText) {
    ModeChooserLayout l;
    const int32_t bw = buttonText.width + 20, bh = buttonText.height + 20;
    const int32_t w = std::max(2 * bw + 20, caption.width) + 40;
    const int32_t h = caption.height + bh + 60;
    l.window = CentreIn(m.FullScreenWidth(), m.FullScreenHeight(), {w, h});
    l.caption = {(w - caption.width) / 2, 20, caption.width, caption.height};
    const int32_t y = l.caption.bottom() + 20;
    l.normal = {(w - (2 * bw + 20)) / 2, y, bw, bh};
    l.clearance = {l.normal.right() + 20, y, bw, bh};
    return l;
}

ZVXFPIAModeWindow::ZVXFPIAModeWindow(QWidget* parent) : ZVXPromptBase(parent) {
    const QFont font = QApplication::font();
    const UiSize caption = TextExtent(font, kCaption);
    const UiSize normal = TextExtent(font, kNormalText), clearance = TextExtent(font, kClearanceText);
    // Both buttons get the larger width and the larger height of the two texts, so they match in
    // size and each has room for its text.
    const geom::ModeChooserLayout l = geom::ModeChooserWindowLayout(
        Metrics(), caption, {std::max(normal.width, clearance.width), std::max(normal.height, clearance.height)});
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setGeometry(l.window.x, l.window.y, l.window.width, l.window.height);
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceColour());
    setPalette(pal);
    setAutoFillBackground(true);

    caption_ = new QLabel(kCaption, this);
    caption_->setGeometry(l.caption.x, l.caption.y, l.caption.width, l.caption.height);
    normal_ = new ZVXButton(this, kNormal, kNormalText, l.normal.x, l.normal.y, l.normal.width, l.normal.height, true);
    clearance_ = new ZVXButton(this, kClearance, kClearanceText, l.clearance.x, l.clearance.y, l.clearance.width,
                               l.clearance.height, false);
    for (ZVXButton* b : {normal_, clearance_}) {
        b->setFocusPolicy(Qt::StrongFocus);
        Watch(b);
    }
    connect(normal_, &QPushButton::clicked, this, [this] { choose(kNormalMode); });
    connect(clearance_, &QPushButton::clicked, this, [this] { choose(kClearanceMode); });
}

int32_t ZVXFPIAModeWindow::Execute() {
    ZVXPromptBase::Execute();
    return result_;
}

void ZVXFPIAModeWindow::choose(int32_t mode) {
    // The mode must be stored before the close is posted, since Execute reads it as soon as the
    // base class's run returns.
    result_ = mode;
    PostClose();
}

bool ZVXFPIAModeWindow::Key(const QKeyEvent& e) {
    const QString t = e.text();
    if (t == "N" || t == "n") return choose(kNormalMode), true;
    if (t == "C" || t == "c") return choose(kClearanceMode), true;
    return false;
}

// --- clearance logo -----------------------------------------------------------

QImage ClearanceBitmap(int32_t id) {
    // An id outside kBitmaps gives a null image, which paintEvent skips.
    if (id != ZVXClearanceLogoWindow::kBitmaps[0] && id != ZVXClearanceLogoWindow::kBitmaps[1]) return {};
    const bool first = id == ZVXClearanceLogoWindow::kBitmaps[0];
    QImage image(QSize(120, 48), QImage::Format_RGB32);
    const QColor field = first ? QColor(255, 204, 0) : QColor(0, 0, 0);
    const QColor ink = first ? QColor(0, 0, 0) : QColor(255, 204, 0);
    image.fill(field);
    QPainter p(&image);
    p.setPen(ink);
    QFont f("Liberation Sans");
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, "CLEARANCE");
    return image;
}

ZVXClearanceLogoWindow::ZVXClearanceLogoWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height)
    : QWidget(parent) {
    setObjectName(kClassName);
    setGeometry(x, y, width, height);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceColour());
    setPalette(pal);
    setAutoFillBackground(true);
    bitmaps_[0] = ClearanceBitmap(kBitmaps[0]);
    bitmaps_[1] = ClearanceBitmap(kBitmaps[1]);
    timer_.start(kBlinkMs, this);
}

void ZVXClearanceLogoWindow::Tick() {
    // Flips between 0 and 1, so it stays a valid index into bitmaps_; at 500 ms a tick, a full
    // cycle takes one second.
    shown_ ^= 1;
    update();
}

void ZVXClearanceLogoWindow::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timer_.timerId()) return Tick();
    QWidget::timerEvent(e);
}

void ZVXClearanceLogoWindow::paintEvent(QPaintEvent*) {
    const QImage& shown = bitmaps_[shown_];
    if (shown.isNull()) return;
    QPainter p(this);
    // Stretches the 120 by 48 picture over the whole widget, whatever its proportions.
    p.drawImage(rect(), shown);
}
