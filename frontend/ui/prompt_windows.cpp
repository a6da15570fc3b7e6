/*
 * Builds the modal prompts an operator answers by button or key, and turns that reply into a
 * number or a line of text. Keys reach a prompt's Key() from two places, the dialog's own
 * keyPressEvent and an event filter on watched children, so a shortcut works whichever of them has
 * the focus. In the factory and number prompts a button or key stores the answer and queues the
 * close, and Execute() returns the stored value once the modal loop ends. The input box instead
 * ends its loop with result 1 after copying the edited text.
 */
#include "prompt_windows.h"
#include "plain_windows.h"

#include <QKeyEvent>
#include <QMetaObject>

#include "tab_item.h"
#include "ui_fonts.h"
#include "zvx_util.h"

namespace {

// The read-only text of the factory and number prompts.
QPlainTextEdit* prompt_text(QWidget* parent, UiSize window, const std::string& text) {
    // The rectangle is computed from the window's size. With no focus and no text interaction the
    // edit takes neither keys nor selection, so typed answers still reach the prompt.
    const UiRect r = geom::PromptTextRect(window);
    auto* edit = new QPlainTextEdit(QString::fromUtf8(text.c_str()), parent);
    edit->setGeometry(r.x, r.y, r.width, r.height);
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::Box);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setTextInteractionFlags(Qt::NoTextInteraction);
    edit->setFont(ApplicationFonts().text);
    return edit;
}

// Setting the window flags explicitly leaves only a title, a system menu and a close button. That
// close button ends the prompt without any answer being given.
void set_popup_frame(QDialog* d, int32_t x, int32_t y, int32_t width, int32_t height) {
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d->setGeometry(x, y, width, height);
    d->setModal(true);
}

// Key_Return is the main key and Key_Enter the one on the keypad; both count.
bool is_enter(const QKeyEvent& e) { return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter; }

// The typed character of a key event, upper-cased when ASCII; 0 for none.
char32_t typed(const QKeyEvent& e) {
    // Enter is mapped first, so both Enter keys give the same character whatever text the event
    // carries.
    if (is_enter(e)) return U'\r';
    const QString t = e.text();
    // Shift or an arrow key alone carries no text and yields 0, which no caller takes for an
    // answer.
    if (t.size() != 1) return 0;
    char32_t c = t.at(0).unicode();
    // For example 'y' is 121, and 121 - 32 = 89 is 'Y'. Characters outside a to z pass unchanged.
    if (c >= U'a' && c <= U'z') c -= 32;
    return c;
}

}  // namespace

// --- base --------------------------------------------------------------------

ZVXPromptBase::ZVXPromptBase(QWidget* parent) : QDialog(parent) { setFocusPolicy(Qt::StrongFocus); }

// Queued, so the window closes from the event loop after the click handler or event filter that
// asked for it has returned.
void ZVXPromptBase::PostClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

// For children that can hold the focus: their key presses go to them first and would otherwise not
// be offered to Key().
void ZVXPromptBase::Watch(QWidget* child) { child->installEventFilter(this); }

// Key() has the first say. What it leaves goes to QWidget and not to QDialog, whose handler would
// act on Enter and Escape.
void ZVXPromptBase::keyPressEvent(QKeyEvent* e) {
    if (Key(*e)) return e->accept();
    // Qt's dialog keys (Enter clicks the default button, Escape rejects)
    // are not this window's unless Key took them.
    if (is_enter(*e) || e->key() == Qt::Key_Escape) return e->accept();
    QWidget::keyPressEvent(e);
}

// Returning true keeps the key from the child. Keys not taken here, such as Space on a button or
// letters in an edit, go on to the child as usual.
bool ZVXPromptBase::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (Key(*k)) return true;
        // A focused button would click on Enter; only Space clicks here.
        if (is_enter(*k) || k->key() == Qt::Key_Escape) return true;
    }
    return QDialog::eventFilter(watched, e);
}

// --- big-text prompt ---------------------------------------------------------

ZVXPromptWindow::ZVXPromptWindow(QWidget* parent, const std::string& text, QColor colour, bool fullScreen,
                                 bool alwaysOk, int32_t languageIndex)
    : ZVXPromptBase(parent) {
    setObjectName(kClassName);
    const QFont font = MakePromptFont(languageIndex);
    // The text is measured in the very font the label uses, because the layout derives the
    // window's size from this extent.
    const UiSize extent = TextExtent(font, text);
    const geom::PromptLayout l = geom::PromptWindowLayout(Metrics(), extent, fullScreen);
    set_popup_frame(this, l.window.x, l.window.y, l.window.width, l.window.height);
    FillBackground(this, colour);

    text_ = new QLabel(QString::fromUtf8(text.c_str()), this);
    text_->setGeometry(l.text.x, l.text.y, l.text.width, l.text.height);
    text_->setFont(font);
    text_->setAlignment(Qt::AlignCenter);
    text_->setAutoFillBackground(false);  // drawn on the window's colour

    // On a factory line the Ok button is left out unless alwaysOk asks for it. ok_ then keeps the
    // value the class gives it, and Key() tests it before letting Enter close the window.
    const bool factoryLine = (GetUserLevelEx("VSLDIAG.EXE") & ZVX_UL_FACTORY_LINE) != 0;
    if (!factoryLine || alwaysOk) {
        ok_ = new ZVXButton(this, kOkId, "Ok", l.ok.x, l.ok.y, l.ok.width, l.ok.height, false);
        ok_->setFocusPolicy(Qt::StrongFocus);
        connect(ok_, &QPushButton::clicked, this, [this] { PostClose(); });
        Watch(ok_);
    }
}

bool ZVXPromptWindow::Key(const QKeyEvent& e) {
    // Enter needs the Ok button to exist; O and Alt+F1 close the prompt even without one.
    const bool close = (is_enter(e) && ok_) || e.text() == "O" || e.text() == "o" ||
                       (e.key() == Qt::Key_F1 && (e.modifiers() & Qt::AltModifier));
    if (close) PostClose();
    return close;
}

// --- factory prompt ----------------------------------------------------------

const std::vector<FactoryPromptButtonRow>& FactoryPromptButtons() {
    // Row order is the order of the buttons on screen: the constructor numbers the rows of its
    // kind from 0, and the first of them gets the focus.
    static const std::vector<FactoryPromptButtonRow> rows = {
        {9210, "Ok", prompt_kind::kOk, answer::kOk},
        {9211, "Yes", prompt_kind::kYesNo, answer::kYes},
        {9212, "No", prompt_kind::kYesNo, answer::kNo},
        {9213, "Cancel", prompt_kind::kCancelRetryAbort, answer::kCancel},
        {9215, "Abort", prompt_kind::kCancelRetryAbort, answer::kAbort},
        {9214, "Retry", prompt_kind::kCancelRetryAbort, answer::kRetry},
    };
    return rows;
}

// In an Ok prompt Enter, Y and N all mean Ok. In the other kinds Enter gives -1, so it picks
// nothing. -1 means the key is no answer, which is why real answers must not be negative.
int32_t FactoryPromptKeyAnswer(int32_t kind, char32_t key) {
    const bool ok = kind == prompt_kind::kOk;
    switch (key) {
    case U'\r': return ok ? answer::kOk : -1;
    case U'A': return answer::kAbort;
    case U'C': return answer::kCancel;
    case U'N': return ok ? answer::kOk : answer::kNo;
    case U'O': return answer::kOk;
    case U'R': return answer::kRetry;
    case U'Y': return ok ? answer::kOk : answer::kYes;
    default: return -1;
    }
}

// The given answer is what Execute() returns if the window is closed by its title bar, since only
// answer_and_close() replaces it.
ZVXColorPromptWindow::ZVXColorPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                           const std::string& text, int32_t answer)
    : ZVXPromptBase(parent), answer_(answer) {
    set_popup_frame(this, x, y, width, height);
    background_ = new ZVXColorWindow(this, 0, 0, width, height, "", true);
    text_ = prompt_text(background_, {width, height}, text);
}

void ZVXColorPromptWindow::answer_and_close(int32_t answer) {
    answer_ = answer;
    PostClose();
}

// The result of exec() is ignored: closing a dialog reports rejection even after a real answer, so
// the answer travels in answer_.
int32_t ZVXColorPromptWindow::Execute() {
    exec();
    return answer_;
}

ZVXFactoryPromptWindow::ZVXFactoryPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width,
                                               int32_t height, const std::string& text, int32_t kind)
    : ZVXColorPromptWindow(parent, x, y, width, height, text, answer::kOk), kind_(kind) {
    int32_t index = 0;
    for (const FactoryPromptButtonRow& row : FactoryPromptButtons()) {
        // index counts only matching rows, so the buttons are laid out without gaps for the kinds
        // that were skipped.
        if (row.kind != kind) continue;
        const UiRect r = geom::FactoryPromptButton(Metrics(), width, index);
        auto* b = new ZVXButton(background_, row.id, row.caption, r.x, r.y, r.width, r.height, index == 0);
        b->setFocusPolicy(Qt::StrongFocus);
        // Copied to a local so that the click handler holds the value itself and not a reference
        // to the row.
        const int32_t a = row.answer;
        connect(b, &QPushButton::clicked, this, [this, a] { answer_and_close(a); });
        Watch(b);
        buttons_.push_back(b);
        ++index;
    }
    // A kind without rows makes no buttons, and front() on an empty vector would be undefined.
    if (!buttons_.empty()) buttons_.front()->setFocus();
}

bool ZVXFactoryPromptWindow::Key(const QKeyEvent& e) {
    const int32_t a = FactoryPromptKeyAnswer(kind_, typed(e));
    if (a < 0) return false;
    answer_and_close(a);
    return true;
}

// --- number prompt -----------------------------------------------------------

ZVXNumberPromptWindow::ZVXNumberPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width,
                                             int32_t height, const std::string& text)
    : ZVXColorPromptWindow(parent, x, y, width, height, text, 0) {
    // The digit serves as layout position, offset of the id, caption and answer, so these four
    // stay in step.
    for (int32_t digit = 0; digit < 10; ++digit) {
        const UiRect r = geom::NumberPromptButton(Metrics(), width, digit);
        auto* b = new ZVXButton(background_, kFirstId + digit, std::to_string(digit), r.x, r.y, r.width, r.height,
                                digit == 0);
        // Without focus the buttons take no keys, so they need no Watch().
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, digit] { answer_and_close(digit); });
        buttons_.push_back(b);
    }
}

bool ZVXNumberPromptWindow::Key(const QKeyEvent& e) {
    const char32_t c = typed(e);
    // Enter is 13 and no text is 0, both below '0' at 48, so they are refused here. '7' is 55 and
    // gives 55 - 48 = 7.
    if (c < U'0' || c > U'9') return false;
    answer_and_close(static_cast<int32_t>(c - U'0'));
    return true;
}

// --- user input box ----------------------------------------------------------

ZVXUserInputWindow::ZVXUserInputWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t editWidth, int32_t editHeight, int32_t maxLength,
                                       int32_t promptWidth, const std::string& prompt)
    : ZVXPromptBase(parent) {
    set_popup_frame(this, x, y, width, height);
    FillBackground(this, FaceColour());
    const geom::InputLayout l = geom::UserInputLayout({width, height}, {editWidth, editHeight}, promptWidth);
    prompt_ = new QLabel(QString::fromUtf8(prompt.c_str()), this);
    prompt_->setGeometry(l.prompt.x, l.prompt.y, l.prompt.width, l.prompt.height);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edit_ = new QLineEdit(this);
    edit_->setGeometry(l.edit.x, l.edit.y, l.edit.width, l.edit.height);
    // A negative length becomes 0, and the edit then accepts no text.
    edit_->setMaxLength(std::max(0, maxLength));
    // Watching the edit means Enter and Escape go to Key() and do not reach the line edit.
    Watch(edit_);
    ok_ = new ZVXButton(this, kOkId, "Ok", l.ok.x, l.ok.y, l.ok.width, l.ok.height, false);
    Watch(ok_);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The text is copied before the dialog ends. done(1) sets the result that tells Ok from a
        // plain close, which leaves 0.
        buffer_ = edit_->text().left(kBufferCharacters).toStdString();
        done(1);
    });
}

void ZVXUserInputWindow::showEvent(QShowEvent* e) {
    ZVXPromptBase::showEvent(e);
    // After the base handler, so the edit has the focus once the box is shown and typing can start
    // at once.
    edit_->setFocus();
}
