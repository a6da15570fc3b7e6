/*
 * Shows a category's text in a scrolling box, with a group of two detail levels, an OK button and
 * a bitmap in the lower right corner. The constructor builds and connects the children, and
 * SetupWindow then sets fonts, level, button size and bitmap before it places them. A click on a
 * level goes to the application object, which stores the level and is asked to show the category
 * again. The OK button, Return and Enter share one closing path, which ends in closeEvent. The
 * panel also works without an application object: the level is then read from the radio buttons
 * and nothing is reported.
 */
#include "info_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include "application.h"
#include "fe_text.h"
#include "platform/clock.h"
#include "front_end_session.h"
#include "ui_fonts.h"

namespace {
constexpr uint32_t kStrLevelGroup = 20253, kStrMore = 20254, kStrLess = 20255;
constexpr uint32_t kStrSelectAll = 20256, kStrCopy = 20257;
constexpr uint32_t kStrOk = 20244, kStrOverview = 20249;
constexpr int32_t kOkHeight = 40;

QString qtext(uint32_t id) { return QString::fromUtf8(fe::Text(id).c_str()); }

// Line breaks as the text box keeps them.
QString box_text(const std::string& text) {
    // Conversion goes through c_str(), so text after an embedded zero byte is dropped.
    QString s = QString::fromUtf8(text.c_str());
    // Only the pair is replaced: "a\r\nb" becomes the three characters "a\nb", while a lone
    // carriage return or line feed stays.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
}  // namespace

// --- text box ------------------------------------------------------------------

ZVXInfoEdit::ZVXInfoEdit(QWidget* parent, int32_t id, const std::string& text, const UiRect& rect, bool tabToLevel)
    : QPlainTextEdit(parent), tabToLevel_(tabToLevel) {
    setObjectName(kClassName);
    SetControlId(this, id);
    setGeometry(rect.x, rect.y, rect.width, rect.height);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setPlainText(box_text(text));
}

// Trimming is decided on the length before the append, so the box can exceed kTrimAbove until the
// next call. The edits go through a QTextCursor, which works even though the box is read-only to
// the user.
void ZVXInfoEdit::AppendText(const std::string& text) {
    QTextCursor c(document());
    if (toPlainText().size() > kTrimAbove) {
        QTextCursor selection = textCursor();
        selection.removeSelectedText();
        // The oldest part, then the rest of the line it ends in, so the text
        // starts with a whole line. The last kept character stays: dropping
        // it would run the last line into the appended text.
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, kTrimFirst);
        c.removeSelectedText();
        c.movePosition(QTextCursor::Start);
        if (document()->blockCount() > 1) c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        else c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        plat::sleep_ms(kTrimPauseMs);
    }
    c.movePosition(QTextCursor::End);
    c.insertText(box_text(text));
    // Making this the box's own cursor scrolls the view to the text just added.
    setTextCursor(c);
}

QMenu* ZVXInfoEdit::MakeContextMenu() {
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed, so a caller must not use the pointer after the menu has
    // been shown and dismissed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<uint32_t, int32_t> items[] = {{kStrSelectAll, kCmSelectAll}, {kStrCopy, kCmCopy}};
    for (const auto& [text, command] : items) {
        QAction* a = menu->addAction(qtext(text));
        a->setData(command);
        const int32_t id = command;
        // The id is captured by value, because the table it comes from is gone by the time the
        // action fires.
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
    }
    return menu;
}

void ZVXInfoEdit::ShowContextMenu(const QPoint& pos) {
    QMenu* menu = MakeContextMenu();
    // Mouse positions of a text box count from its viewport, so the viewport does the mapping to
    // the screen.
    menu->exec(viewport()->mapToGlobal(pos));
}

void ZVXInfoEdit::Command(int32_t id) {
    if (id == kCmSelectAll) selectAll();
    else if (id == kCmCopy) copy();
}

bool ZVXInfoEdit::event(QEvent* e) {
    // Tab is caught here, ahead of the base class's own handling. Shift+Tab arrives as Key_Backtab
    // and so takes the normal route, as does Tab when the target function returns null.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab && tabToLevel_ &&
        tabTarget_) {
        if (QWidget* target = tabTarget_()) {
            target->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void ZVXInfoEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        ShowContextMenu(e->position().toPoint());
        return;
    }
    QPlainTextEdit::mousePressEvent(e);
}

// The menu opens on the button press, as above.
void ZVXInfoEdit::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

// --- panel -----------------------------------------------------------------------

ZVXInfoPanel::ZVXInfoPanel(QWidget* parent, const std::string& title, ZVXApplication* app)
    : QWidget(parent), app_(app) {
    setObjectName(kClassName);
    setWindowTitle(QString::fromUtf8(title.c_str()));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceColour());
    setPalette(pal);
    setAutoFillBackground(true);

    text_ = new ZVXInfoEdit(this, -1, "", {15, 15, 10, 10}, true);
    // The target is worked out at each Tab press, so focus lands on the button of the current
    // level. The lambda may name more_ and less_ before they are created, since it runs only
    // later.
    text_->SetTabTarget([this]() -> QWidget* {
        const bool more = app_ ? app_->GetInfoLevel() == 1 : more_->isChecked();
        return more ? more_ : less_;
    });
    group_ = new QGroupBox(qtext(kStrLevelGroup), this);
    SetControlId(group_, kIdLevelGroup);
    less_ = new QRadioButton(qtext(kStrLess), group_);
    SetControlId(less_, kIdLess);
    more_ = new QRadioButton(qtext(kStrMore), group_);
    SetControlId(more_, kIdMore);
    levels_ = new QButtonGroup(this);
    levels_->setExclusive(true);
    levels_->addButton(less_, kIdLess);
    levels_->addButton(more_, kIdMore);
    // idClicked reports clicks but not setChecked, so ShowLevel can set a button without starting
    // a level change.
    connect(levels_, &QButtonGroup::idClicked, this, [this](int) { EvLevelChanged(); });
    ok_ = new ZVXButton(this, kIdOk, fe::Text(kStrOk), 10, 10, 100, kOkHeight, false);
    connect(ok_, &QPushButton::clicked, this, [this] { CloseIfAllowed(); });
    // Return and Enter answer OK wherever the focus is in the window, as
    // they do in a dialog.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, ok_, &QPushButton::click);
    }
}

void ZVXInfoPanel::SetupWindow() {
    text_->setFont(ApplicationFonts().text);
    text_->setReadOnly(true);
    ShowLevel();
    const QFontMetrics fm(QApplication::font());
    // The width comes from the kStrOverview text, not from the button's own caption: a text 90
    // pixels wide gives 110. It must be set before layout_children, which reads the button's size.
    ok_->resize(fm.horizontalAdvance(qtext(kStrOverview)) + 20, kOkHeight);
    const bool personal = app_ && app_->Session().settings.options.personalEdition;
    bitmap_ = FrontEndBitmap(personal ? 5004 : 5001);
    layout_children();
    ok_->setFocus();
}

void ZVXInfoPanel::SetText(const std::string& text) {
    text_->setPlainText(box_text(text));
    // Reading starts at the first line, whereas AppendText leaves the view at the end.
    text_->moveCursor(QTextCursor::Start);
}

void ZVXInfoPanel::ShowLevel() {
    // Any level other than 1, or no application object, selects the "less" button.
    const bool more = app_ && app_->GetInfoLevel() == 1;
    (more ? more_ : less_)->setChecked(true);
}

void ZVXInfoPanel::EvLevelChanged() {
    if (!app_) return;
    const int32_t level = app_->GetInfoLevel();
    // A click on the button of the level already in use changes nothing, so the category is not
    // shown again.
    if ((less_->isChecked() && level == 0) || (more_->isChecked() && level == 1)) return;
    // The level is stored first so that the calls below work with the new one. GetCategory is
    // asked last, so that a category chosen by NextCategory is the one shown.
    app_->SetInfoLevel(less_->isChecked() ? 0 : 1);
    if (!app_->CategoryHasData()) {
        app_->ClearCategoryButton(-1);
        app_->NextCategory();
    }
    app_->ShowCategory(app_->GetCategory(), true);
}

// Besides answering, this tells the application that the window is going, so call it only as part
// of closing.
bool ZVXInfoPanel::CanClose() {
    if (app_) {
        app_->CategoryWindowClosed();
        app_->ClearCategoryButton(-1);
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QMdiArea*>(w)) {
            area->viewport()->update();
            break;
        }
    return true;
}

void ZVXInfoPanel::CloseIfAllowed() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* child = qobject_cast<QMdiSubWindow*>(w)) {
            // Closing the MDI frame also sends a close to the panel inside it, so closeEvent still
            // runs and can refuse.
            child->close();
            return;
        }
    close();
}

void ZVXInfoPanel::closeEvent(QCloseEvent* e) {
    if (!CanClose()) return e->ignore();
    e->accept();
    // The handler runs last, once the close is accepted and the application has been told.
    if (closed_) closed_();
}

UiRect ZVXInfoPanel::BitmapRect() const {
    // Keeps 15 pixels free at the right and bottom: a 100 x 50 bitmap in a 600 x 400 panel goes to
    // x 485, y 335.
    return {width() - bitmap_.width() - 15, height() - bitmap_.height() - 15, bitmap_.width(), bitmap_.height()};
}

void ZVXInfoPanel::paintEvent(QPaintEvent*) {
    if (bitmap_.isNull()) return;
    QPainter p(this);
    PaintOnFace(p, bitmap_, BitmapRect(), FaceColour(), Metrics().ColorDepth());
}

void ZVXInfoPanel::resizeEvent(QResizeEvent*) {
    layout_children();
    // The bitmap hangs on the lower right corner and moves with each resize, so the whole panel is
    // repainted.
    update();
}

void ZVXInfoPanel::layout_children() {
    const geom::InfoPanelLayout l =
        geom::InfoPanelGeometry({width(), height()}, Metrics().DialogBaseUnits(), {ok_->width(), ok_->height()});
    auto place = [](QWidget* w, const UiRect& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
    place(text_, l.text);
    place(group_, l.group);
    // The radio buttons are children of the group box, so their rectangles count from its corner
    // and not from the panel's.
    place(less_, l.less);
    place(more_, l.more);
    place(ok_, l.ok);
}
