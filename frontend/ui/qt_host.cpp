/*
 * Shows message boxes, splash updates and window snapshots for the program, whichever thread asks.
 * A caller on the GUI thread is served directly. Another thread files its request under a number
 * in a map guarded by mu_, sends that number to the host's own window and waits, and Receive()
 * looks the request up and sends the answer back. A timer started in the constructor watches for
 * the cancel signal and ends open modal dialogs, and a box ended that way reports its declining
 * answer.
 */
#include "qt_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <vector>

#include "fe_dialogs.h"
#include "front_end_session.h"
#include "mdi_frame.h"
#include "printing.h"
#include "session_status.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/sync.h"
#include "tip_bars.h"
#include "ui_fonts.h"

namespace {

// The host window's message: a box for another thread; lParam the request.
constexpr uint32_t kShowBox = 0x0400;
// Asks for a picture of the main window; lParam is a key in snapshots_. Receive() answers 1 for
// copied, 2 for failed and 0 for an unknown key.
constexpr uint32_t kSnapshot = 0x0402;
// Twenty looks a second.
constexpr int kCancelWatchMs = 50;

// Pairs a Qt button with the platform id returned for it. The order of a list matters, as the
// default button is chosen by position.
struct ButtonRow {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<ButtonRow> buttons_for(uint32_t flags) {
    using B = QMessageBox;
    // The low four bits hold the button set. A value not listed gives a box with Ok alone, so the
    // list is not empty.
    switch (flags & 0xF) {
    case plat::kMbOkCancel: return {{B::Ok, plat::kIdOk}, {B::Cancel, plat::kIdCancel}};
    case plat::kMbAbortRetryIgnore:
        return {{B::Abort, plat::kIdAbort}, {B::Retry, plat::kIdRetry}, {B::Ignore, plat::kIdIgnore}};
    case plat::kMbYesNoCancel: return {{B::Yes, plat::kIdYes}, {B::No, plat::kIdNo}, {B::Cancel, plat::kIdCancel}};
    case plat::kMbYesNo: return {{B::Yes, plat::kIdYes}, {B::No, plat::kIdNo}};
    case plat::kMbRetryCancel: return {{B::Retry, plat::kIdRetry}, {B::Cancel, plat::kIdCancel}};
    default: return {{B::Ok, plat::kIdOk}};
    }
}

// The answer of a box nobody answered: the one that declines.
int declined(QMessageBox::StandardButtons buttons) {
    // Cancel comes before No and No before Abort: Yes/No/Cancel gives Cancel, Yes/No gives No,
    // Abort/Retry/Ignore gives Abort. With none of them present the answer is Ok.
    if (buttons & QMessageBox::Cancel) return plat::kIdCancel;
    if (buttons & QMessageBox::No) return plat::kIdNo;
    if (buttons & QMessageBox::Abort) return plat::kIdAbort;
    return plat::kIdOk;
}

// The set loses the order of the rows, which is enough for declined() and setStandardButtons().
QMessageBox::StandardButtons button_set(uint32_t flags) {
    QMessageBox::StandardButtons set;
    for (const ButtonRow& r : buttons_for(flags)) set |= r.button;
    return set;
}

// Every box and dialog open in a modal loop on this thread ends, declined.
void close_modal_windows() {
    // done() ends the dialog's modal loop with no button clicked, so ZVXMessageBox::Run() falls
    // through to declined().
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->done(QDialog::Rejected);
}

QMessageBox::Icon icon_for(uint32_t flags) {
    // The icon sits in the next four bits, independent of the button set.
    switch (flags & 0xF0) {
    case plat::kMbIconError: return QMessageBox::Critical;
    case plat::kMbIconQuestion: return QMessageBox::Question;
    case plat::kMbIconWarning: return QMessageBox::Warning;
    case plat::kMbIconInfo: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

ZVXMessageBox::ZVXMessageBox(QWidget* parent, const std::string& text, const std::string& caption, uint32_t flags)
    : QMessageBox(parent) {
    setText(QString::fromUtf8(text.c_str()));
    setWindowTitle(QString::fromUtf8(caption.c_str()));
    setIcon(icon_for(flags));
    // Without this Qt guesses the format, and a message that contains something like a tag could
    // be shown as rich text.
    setTextFormat(Qt::PlainText);
    const std::vector<ButtonRow> rows = buttons_for(flags);
    // The buttons must exist before a default or escape button can be named among them.
    setStandardButtons(button_set(flags));
    // The third button's flag is tested first against its full mask, then the second's; with
    // neither the first button is the default.
    size_t def = (flags & plat::kMbDefButton3) == plat::kMbDefButton3 ? 2 : (flags & plat::kMbDefButton2) ? 1 : 0;
    // A position beyond the row falls back to the first: asking for the third button of an
    // Ok/Cancel box gives index 2 of 2 rows, so Ok.
    if (def >= rows.size()) def = 0;
    setDefaultButton(rows[def].button);
    for (const ButtonRow& r : rows)
        if (r.button == QMessageBox::Cancel) setEscapeButton(QMessageBox::Cancel), escapes_ = true;
    // With one button, closing the box can only mean that button. Yes/No and Abort/Retry/Ignore
    // get no escape button and must be answered.
    if (rows.size() == 1) setEscapeButton(rows[0].button), escapes_ = true;
}

// Blocks in a modal loop, then translates the clicked Qt button back to the platform's id.
int ZVXMessageBox::Run() {
    exec();
    QAbstractButton* clicked = clickedButton();
    if (clicked) {
        const StandardButton b = standardButton(clicked);
        switch (b) {
        case Ok: return plat::kIdOk;
        case Cancel: return plat::kIdCancel;
        case Abort: return plat::kIdAbort;
        case Retry: return plat::kIdRetry;
        case Ignore: return plat::kIdIgnore;
        case Yes: return plat::kIdYes;
        case No: return plat::kIdNo;
        default: break;
        }
    }
    // Closed without a button: a box that escapes, or a cancel signal.
    return declined(standardButtons());
}

void ZVXMessageBox::keyPressEvent(QKeyEvent* e) {
    // Accepting the key without passing it on swallows it, so the box stays open.
    if (e->key() == Qt::Key_Escape && !escapes_) return e->accept();
    QMessageBox::keyPressEvent(e);
}

void ZVXMessageBox::closeEvent(QCloseEvent* e) {
    // Ignoring the event refuses the title bar's close. The cancel watch is not held up by this,
    // as it ends the box with done().
    if (!escapes_) return e->ignore();
    QMessageBox::closeEvent(e);
}

void QtHost::StatusLine(const std::string& text) {
    // An installed handler takes the text in place of the status bar. With neither the text is
    // dropped.
    if (status_) return status_(text);
    if (auto* w = qobject_cast<QMainWindow*>(main_))
        if (QStatusBar* bar = w->findChild<QStatusBar*>()) bar->showMessage(QString::fromUtf8(text.c_str()));
}

void QtHost::SplashText(const std::string& text) {
    if (splash_) splash_->SetStatusText(text);
}

void QtHost::SplashProgress(int32_t percent) {
    if (splash_) splash_->SetPercent(percent);
}

// A silent start shows nothing and returns 0; otherwise the result is the splash window's handle.
// EndIdentification() takes the splash down.
uint32_t QtHost::BeginIdentification(bool silent) {
    if (silent) return 0;
    SetFontLanguage(SessionSettings().languageIndex);
    ownSplash_ = std::make_unique<ZVXSplashDialog>(main_, SessionSettings());
    ownSplash_->Create();
    splash_ = ownSplash_.get();
    return ownSplash_->Handle();
}

void QtHost::EndIdentification() {
    // Cleared before the dialog is destroyed, so SplashText() and SplashProgress() cannot reach it
    // afterwards. A splash set from elsewhere stays.
    if (splash_ == ownSplash_.get()) splash_ = nullptr;
    ownSplash_.reset();
}

QtHost::QtHost() : cancelWatch_(std::make_unique<QTimer>()), surfaces_(std::make_unique<SurfaceHost>()) {
    window_.Create([this](const plat::WindowMessage& m) { return Receive(m); });
    // Modal loops run Qt's timers too, so a box waiting for its operator
    // closes within a look of the signal.
    cancelWatch_->setInterval(kCancelWatchMs);
    QObject::connect(cancelWatch_.get(), &QTimer::timeout, [] {
        if (fe::CancelSignal()) close_modal_windows();
    });
    cancelWatch_->start();
    plat::set_main_window_snapshot(
        [this](std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) { return Snapshot(pixels, width, height); });
}

// Must run on the GUI thread, as it draws the widget. The outputs are written only on success.
bool QtHost::grab_frame(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    QWidget* window = frame_;
    if (!window) return false;
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
    const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
    // Widened before multiplying, so the product is not limited to 32 bits.
    pixels->resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
        // Pixels are packed row by row: in a picture 3 wide, x = 1, y = 2 lands at 2 * 3 + 1 = 7.
        // The mask drops the top byte, so 0xFF102030 is stored as 0x102030.
        for (uint32_t x = 0; x < w; ++x) (*pixels)[size_t(y) * w + x] = line[x] & 0xFFFFFFu;
    }
    *width = w, *height = h;
    return true;
}

bool QtHost::Snapshot(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    // Widgets may only be touched on the GUI thread, so other threads go through the host's
    // window.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return grab_frame(pixels, width, height);
    int32_t id = 0;
    {
        std::lock_guard lock(mu_);
        // The lock covers only the filing. Holding it across the send would block Receive(), which
        // takes the same mutex.
        id = nextRequest_++;
        snapshots_[id] = SnapshotRequest{pixels, width, height};
    }
    const int32_t answer = plat::send_message(window_.Handle(), kSnapshot, 0, id);
    std::lock_guard lock(mu_);
    // The asker removes its own entry, since Receive() only copies a snapshot request.
    snapshots_.erase(id);
    return answer == 1;
}

int QtHost::show_box(const std::string& text, const std::string& caption, uint32_t flags) {
    // A hidden main window is not used as parent; the box then stands on its own.
    QWidget* parent = main_ && main_->isVisible() ? main_ : nullptr;
    ZVXMessageBox box(parent, text, caption, flags);
    // As a box without a window host says it: a debugger (or a test) sees
    // which box waits for its operator.
    plat::debug_output(("MessageBox [" + caption + "] " + text).c_str());
    return box.Run();
}

int32_t QtHost::Receive(const plat::WindowMessage& m) {
    if (m.message == kRaiseMainMessage) {
        // As the original brings its window to the top: restored when
        // minimised, raised and given the focus.
        QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : main_;
        // An open modal dialog is preferred, because it blocks input to the main window behind it.
        if (top) {
            if (top->isMinimized()) top->showNormal();
            top->raise();
            top->activateWindow();
        }
        return 1;
    }
    if (m.message == kSnapshot) {
        SnapshotRequest request{};
        {
            std::lock_guard lock(mu_);
            auto it = snapshots_.find(m.lparam);
            if (it == snapshots_.end()) return 0;
            request = it->second;
        }
        // The asking thread waits for this answer, so its buffers live.
        return grab_frame(request.pixels, request.width, request.height) ? 1 : 2;
    }
    if (m.message != kShowBox) return 0;
    BoxRequest request;
    {
        std::lock_guard lock(mu_);
        auto it = requests_.find(m.lparam);
        if (it == requests_.end()) return 0;
        // Taken out of the map under the lock and shown after it is released, so other threads can
        // file requests while the box waits.
        request = std::move(it->second);
        requests_.erase(it);
    }
    return show_box(request.text, request.caption, request.flags);
}

// Tries the cheap answers first: the default when no operator is present, the declining one after
// a cancel signal. Only then is a box shown, here or through the GUI thread.
int QtHost::MessageBox(uint32_t, const std::string& text, const std::string& caption, uint32_t flags) {
    // A run nobody answers (a remote list, one that exits when done) takes
    // every box's default at once, as a run without a window does.
    if (!plat::operator_present()) return plat::default_answer(flags);
    if (fe::CancelSignal()) return declined(button_set(flags));
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return show_box(text, caption, flags);
    int32_t id = 0;
    {
        std::lock_guard lock(mu_);
        id = nextRequest_++;
        requests_[id] = BoxRequest{text, caption, flags};
    }
    const int32_t answer = plat::send_message(window_.Handle(), kShowBox, 0, id);
    // 0 is kept for "no box was shown", so the ids a box returns must not be 0.
    if (answer == 0) {
        // The host's window went away first: unattended, the default.
        std::lock_guard lock(mu_);
        // Removes a request that was not picked up; if Receive() already took it, this does
        // nothing.
        requests_.erase(id);
        return plat::default_answer(flags);
    }
    return answer;
}
