/*
 * Builds the front end's splash, About, abort and close-programs dialogs on a shared base that
 * takes size and caption from a template table. The splash, abort and warning dialogs are modeless
 * and need two steps: the constructor makes the controls, then Create finishes the setup and shows
 * the window. About does all its setup in the constructor and runs modally. In silent mode the
 * splash and the warning have no controls and show nothing, yet the splash still creates its
 * message window, whose handle is kept in a file-wide variable for other code to fetch.
 */
#include "fe_dialogs.h"

#include <QFrame>
#include <QPainter>
#include <algorithm>

#include "plain_windows.h"
#include "front_end_session.h"
#include "ui_messages.h"
#include "zvx_util.h"

namespace {

// Handle of the splash created last; its destructor sets this back to 0.
plat::Window g_splashWindow = 0;

struct TemplateRow {
    int32_t id;
    UiSize size;
    const char* caption;
};
constexpr TemplateRow kTemplates[] = {
    {2000, {315, 165}, ""},  {2003, {212, 141}, "About"}, {2017, {389, 68}, ""},
    {2018, {240, 120}, "The following DL's are unreleased versions"}, {2019, {360, 60}, ""},
    {2016, {294, 201}, "Error Details"}, {6062, {212, 141}, "About"},
};

// Returns null for an id missing from the table; callers then use a size of 0 by 0 and leave the
// title unset.
const TemplateRow* find_template(int32_t id) {
    for (const TemplateRow& t : kTemplates)
        if (t.id == id) return &t;
    return nullptr;
}


QFrame* etched(QWidget* parent, const UiRect& r, QFrame::Shape shape) {
    auto* f = new QFrame(parent);
    f->setFrameShape(shape);
    f->setFrameShadow(QFrame::Sunken);
    PlaceAt(f, r);
    return f;
}

QString fe_text(uint32_t id) { return QString::fromUtf8(GetFEResourceString(id)); }

}  // namespace

UiSize DialogTemplateSize(int32_t resourceId) {
    const TemplateRow* t = find_template(resourceId);
    return t ? t->size : UiSize{};
}

// The base size is fixed here, converted from dialog units to pixels, so derived constructors and
// CentreOnDesktop can rely on width() and height(). A null className leaves the object name unset,
// as the About dialog does.
ZVXDialog::ZVXDialog(QWidget* parent, int32_t resourceId, const char* className)
    : QDialog(parent), resourceId_(resourceId) {
    if (className) setObjectName(className);
    setFont(QFont("MS Sans Serif", 8));
    const UiSize size = geom::DialogUnitsToPixels(DialogTemplateSize(resourceId), Metrics().DialogBaseUnits());
    resize(size.width, size.height);
    if (const TemplateRow* t = find_template(resourceId)) setWindowTitle(QString::fromUtf8(t->caption));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceColour());
    setPalette(pal);
    setAutoFillBackground(true);
}

void ZVXDialog::CentreOnDesktop() {
    const UiRect r = geom::CentreIn(Metrics().DesktopWidth(), Metrics().DesktopHeight(), {width(), height()});
    move(r.x, r.y);
}

plat::Window SplashWindow() { return g_splashWindow; }

// --- splash ------------------------------------------------------------------

ZVXSplashDialog::ZVXSplashDialog(QWidget* parent, const FrontEndSettings& settings, int32_t resourceId)
    : ZVXDialog(parent, resourceId, kClassName), settings_(settings), silent_(settings.options.silent) {
    setModal(false);
    // The label and gauge pointers stay null from here on, so each method that touches them has to
    // test silent_ first.
    if (silent_) return;
    etched(this, DialogUnitRect(10, 10, 294, 24), QFrame::Box);
    etched(this, DialogUnitRect(10, 36, 294, 24), QFrame::Box);
    etched(this, DialogUnitRect(0, 68, 315, 1), QFrame::HLine);
    first_ = new QLabel(this);
    second_ = new QLabel(this);
    gauge_ = new QProgressBar(this);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setFormat("%p%");
    gauge_->setTextVisible(true);
}

ZVXSplashDialog::~ZVXSplashDialog() {
    // Clears the shared handle only if it is still this dialog's own, so destroying an older
    // splash leaves a newer one registered.
    if (g_splashWindow == window_.Handle()) g_splashWindow = 0;
}

void ZVXSplashDialog::Create() {
    // Comes before the silent check, so a silent splash still has a handle and answers status
    // messages; SetStatusText then drops the text.
    window_.Create([this](const plat::WindowMessage& m) { return Receive(m); });
    g_splashWindow = window_.Handle();
    if (silent_) return;
    setWindowTitle(QString::fromStdString(settings_.programTitle));
    bitmap_ = FrontEndBitmap(5000);
    CentreOnDesktop();
    // The controls are placed only now, from the dialog's size in pixels; the constructor leaves
    // them without a position.
    const geom::SplashLayout l = geom::SplashDialogLayout(Metrics(), {width(), height()}, width());
    PlaceAt(gauge_, l.gauge);
    PlaceAt(first_, l.firstLine);
    PlaceAt(second_, l.secondLine);
    show();
}

int32_t ZVXSplashDialog::Receive(const plat::WindowMessage& m) {
    if (m.message != ui::kWmIdentifyStatus) return 0;
    // The message carries a text handle in lparam, not a pointer. A handle without text blanks the
    // second line, and the message still counts as handled.
    const char* text = GetMsgEx(static_cast<uint32_t>(m.lparam));
    SetStatusText(text ? text : "");
    return 1;
}

// Joins the texts of both handles on the first line and resets the second line to the loading
// text, overwriting any status shown there. A handle of 0 is left out: texts "A" and "B" give "A
// B", while the first alone gives "A " with a trailing space.
void ZVXSplashDialog::SetProgress(int32_t percent, uint32_t firstHandle, uint32_t secondHandle) {
    if (silent_) return;
    std::string line;
    if (firstHandle) {
        const char* t = GetMsgEx(firstHandle);
        line += std::string(t ? t : "") + " ";
    }
    if (secondHandle) {
        const char* t = GetMsgEx(secondHandle);
        line += t ? t : "";
    }
    first_->setText(QString::fromUtf8(line.c_str()));
    // repaint draws at once, where update would wait for the event loop, so progress shows even
    // while the caller keeps the thread busy.
    first_->repaint();
    second_->setText(kLoadingText);
    second_->repaint();
    SetPercent(percent);
}

void ZVXSplashDialog::SetPercent(int32_t percent) {
    if (silent_) return;
    // QProgressBar ignores values outside its range, so without the clamp 130 would leave the old
    // value standing instead of showing 100.
    gauge_->setValue(std::clamp(percent, 0, 100));
    gauge_->repaint();
}

void ZVXSplashDialog::SetTitleText(const std::string& text) {
    if (silent_) return;
    first_->setText(QString::fromUtf8(text.c_str()));
    first_->repaint();
}

void ZVXSplashDialog::SetStatusText(const std::string& text) {
    if (silent_) return;
    second_->setText(QString::fromUtf8(text.c_str()));
    second_->repaint();
}

void ZVXSplashDialog::paintEvent(QPaintEvent*) {
    // The bitmap is loaded in Create and never in silent mode, so until then there is nothing to
    // draw.
    if (bitmap_.isNull()) return;
    QPainter p(this);
    const UiRect r = geom::SplashBitmapRect({width(), height()}, {bitmap_.width(), bitmap_.height()});
    PaintOnFace(p, bitmap_, r, FaceColour(), Metrics().ColorDepth());
}

// --- About -------------------------------------------------------------------

ZVXAboutDialog::ZVXAboutDialog(QWidget* parent, const FrontEndSettings& settings, int32_t resourceId)
    : ZVXDialog(parent, resourceId, nullptr) {
    setModal(true);
    etched(this, DialogUnitRect(13, 20, 182, 47), QFrame::Box);
    etched(this, DialogUnitRect(0, 86, 212, 1), QFrame::HLine);
    title_ = new QLabel(this);
    SetControlId(title_, kTitleId);
    PlaceAt(title_, DialogUnitRect(19, 32, 171, 12));
    title_->setAlignment(Qt::AlignCenter);
    notice_ = new QLabel(this);
    SetControlId(notice_, kNoticeId);
    // Language index 11 gets a notice 16 dialog units high instead of 13.
    PlaceAt(notice_, DialogUnitRect(19, 46, 171, settings.languageIndex == 11 ? 16 : 13));
    notice_->setAlignment(Qt::AlignCenter);
    ok_ = new QPushButton(this);
    SetControlId(ok_, kOkId);
    PlaceAt(ok_, DialogUnitRect(79, 104, 54, 22));
    ok_->setDefault(true);
    // done passes the control id through as the result of exec, so OK gives 2011, while reject is
    // overridden to give 2.
    connect(ok_, &QPushButton::clicked, this, [this] { done(kOkId); });

    // Replaces the caption that the base constructor took from the template table.
    setWindowTitle(fe_text(20275));
    title_->setText(QString::fromStdString(settings.programTitle));
    notice_->setText(fe_text(20280));
    ok_->setText(fe_text(20244));
    CentreOnDesktop();
}

// --- abort message -----------------------------------------------------------

ZVXAbortDialog::ZVXAbortDialog(QWidget* parent, int32_t resourceId)
    : ZVXAbortDialog(parent, resourceId, 30, 27, 330, 20) {}

ZVXAbortDialog::ZVXAbortDialog(QWidget* parent, int32_t resourceId, int32_t x, int32_t y, int32_t width,
                               int32_t height)
    : ZVXDialog(parent, resourceId, kClassName), text_(new QLabel(this)) {
    setModal(false);
    if (resourceId == 2017) etched(this, DialogUnitRect(10, 9, 366, 24), QFrame::Box);
    // These pixel coordinates hold only until Create, which places the text again from the
    // dialog's size.
    text_->setGeometry(x, y, width, height);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ZVXAbortDialog::Create() {
    CentreOnDesktop();
    PlaceAt(text_, geom::AbortTextRect({width(), height()}));
    show();
}

void ZVXAbortDialog::SetText(const std::string& text) {
    text_->setText(QString::fromUtf8(text.c_str()));
    // Draws the new text immediately, without waiting for the event loop.
    text_->repaint();
}

// --- close-other-programs warning --------------------------------------------

ZVXWarnCloseAllSplash::ZVXWarnCloseAllSplash(const FrontEndSettings& settings, QWidget* parent, int32_t resourceId)
    : ZVXDialog(parent, resourceId, kClassName) {
    setModal(false);
    // Leaves text_ null, which Create uses as its sign of silent mode, as the settings are not
    // kept.
    if (settings.options.silent) return;
    text_ = new QLabel(fe_text(20356), this);
    text_->setGeometry(5, 6, 440, 60);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ZVXWarnCloseAllSplash::Create() {
    if (!text_) return;  // silent: never shown
    setWindowTitle(fe_text(20220));
    show();
}
