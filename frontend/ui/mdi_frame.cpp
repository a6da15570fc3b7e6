/*
 * Defines the main window's menus and function keys as tables and turns each choice into a command
 * for the application. A menu item or key does not act by itself: PostCommand posts its id to the
 * frame's own message window, and Receive hands it to the sink, so commands posted there from
 * elsewhere take the same path. Close requests go to the sink as well. Without a sink, commands
 * are dropped, but a quit message still ends the program.
 */
#include "mdi_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QShortcut>

#include "platform/gdi.h"
#include "ui_messages.h"
#include "zvx_util.h"

namespace {
// build stores the command id under this property name and ActionCommand reads it back, so both
// must use the same one.
constexpr const char* kCommandProperty = "command";
// Position of "&Categories" in MenuBarTable; it must follow if a popup is put in front of that
// one.
constexpr int32_t kCategoriesPopup = 1;
}  // namespace

// Each item holds a command, a string id and a text. Command 0 makes a separator, and a nonzero
// string id takes the caption from the string table, so the text beside it is not shown. The key
// name after a tab character is display only; the keys work through AcceleratorTable.
const std::vector<ZVXMenuPopup>& MenuBarTable() {
    static const std::vector<ZVXMenuPopup> table = {
        {"&File",
         {{cmd::kSaveAs, 0, "Save &As..."},
          {cmd::kPrint, 0, "&Print..."},
          {cmd::kPrinterSetup, 0, "P&rinter Setup..."},
          {0, 0, nullptr},
          {cmd::kExit, 0, "E&xit"}}},
        {"&Categories",
         {{6021, 20261, "System"},
          {6022, 20262, "Asset Control"},
          {6023, 20263, "Input Devices"},
          {6024, 20264, "Communication"},
          {6025, 20265, "Storage"},
          {6026, 20266, "Graphics"},
          {6027, 20267, "Memory"},
          {6028, 20268, "Multimedia"},
          {6031, 20269, "Windows"},
          {6032, 20270, "Architecture"},
          {6033, 20271, "Resources"},
          {6034, 20272, "Health"},
          {6036, 20273, "Miscellaneous"}}},
        {"&Navigation",
         {{cmd::kPreviousCategory, 0, "&Previous Category\tF5"}, {cmd::kNextCategory, 0, "&Next Category\tF6"}}},
        {"&Level", {{cmd::kLessInfo, 0, "&Less\tF7"}, {cmd::kMoreInfo, 0, "&More\tF8"}}},
        {"&Tab",
         {{cmd::kTabOverview, 0, "Overview"},
          {cmd::kTabTest, 0, "Test"},
          {cmd::kTabStatus, 0, "Status"},
          {cmd::kTabLog, 0, "Log"},
          {cmd::kTabError, 0, "Error"}}},
        {"&Help", {{0, 0, nullptr}, {cmd::kAbout, 0, "&About..."}}},
    };
    return table;
}

const std::vector<ZVXMenuPopup>& CommandsMenuTable() {
    static const std::vector<ZVXMenuPopup> table = {{"&File", {{cmd::kPrint, 0, "&Print..."}}}};
    return table;
}

const std::vector<ZVXAccelerator>& AcceleratorTable() {
    static const std::vector<ZVXAccelerator> table = {
        {Qt::Key_F5, cmd::kPreviousCategory},
        {Qt::Key_F6, cmd::kNextCategory},
        {Qt::Key_F7, cmd::kLessInfo},
        {Qt::Key_F8, cmd::kMoreInfo},
    };
    return table;
}

void ZVXCommandSink::Quit(uint32_t code) { QCoreApplication::exit(static_cast<int>(code)); }

// Gives 0 for a null action and for one without the property, such as a separator. No real command
// is 0, because build turns that value into a separator.
uint32_t ActionCommand(const QAction* action) {
    const QVariant v = action ? action->property(kCommandProperty) : QVariant();
    return v.isValid() ? v.toUInt() : 0;
}

ZVXMDIFrame::ZVXMDIFrame(const std::string& title, const char* menuName, ZVXMDIClient* client,
                         bool trackMenuSelection)
    : client_(client), trackMenuSelection_(trackMenuSelection) {
    setObjectName(kClassName);
    setWindowTitle(QString::fromStdString(title));
    // The program ends by the quit message only: a prompt or box closed
    // while the frame is hidden (remote mode) must not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FaceColour());
    setPalette(pal);
    setCentralWidget(client);
    window_.Create([this](const plat::WindowMessage& m) { return Receive(m); });
    // Found by its class, as test modules bring it back after their windows.
    plat::set_window_class(window_.Handle(), kClassName, title);
    // Other menu names build nothing here; the full menu bar comes from SetupWindow. The null test
    // must come first, as a std::string cannot be made from a null pointer.
    if (menuName && std::string(menuName) == "COMMANDS") build(CommandsMenuTable());
    // The keys are set up whatever the menu is, so they work before SetupWindow and without a menu
    // bar entry.
    for (const ZVXAccelerator& a : AcceleratorTable()) {
        auto* s = new QShortcut(QKeySequence(a.key), this);
        s->setContext(Qt::WindowShortcut);
        const uint32_t id = a.command;
        connect(s, &QShortcut::activated, this, [this, id] { PostCommand(id); });
    }
}

ZVXMDIFrame::~ZVXMDIFrame() { window_.Reset(); }

void ZVXMDIFrame::build(const std::vector<ZVXMenuPopup>& table) {
    QMenuBar* bar = menuBar();
    bar->clear();
    // The list is refilled along with the bar, so that popups_[i] is the menu of table row i.
    popups_.clear();
    for (const ZVXMenuPopup& popup : table) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.text));
        menu->setToolTipsVisible(false);
        for (const ZVXMenuItem& item : popup.items) {
            if (!item.command) {
                menu->addSeparator();
                continue;
            }
            const char* text = item.stringId ? GetFEResourceString(item.stringId) : item.text;
            QAction* action = menu->addAction(QString::fromUtf8(text));
            action->setProperty(kCommandProperty, item.command);
            const uint32_t id = item.command;
            connect(action, &QAction::triggered, this, [this, id] { PostCommand(id); });
            // Hover reports are connected only on request; hint_ is tested at each hover, so it
            // may be set after the menu is built.
            if (trackMenuSelection_)
                connect(action, &QAction::hovered, this, [this, id] {
                    if (hint_) hint_(id);
                });
        }
        popups_.push_back(menu);
    }
}

void ZVXMDIFrame::SetupWindow() {
    build(MenuBarTable());
    // This needs the menus that build has just made; the full table has an entry at this index.
    QMenu* categories = popups_[kCategoriesPopup];
    // The enabled states are worked out anew each time the popup is about to open, so they follow
    // the current data.
    connect(categories, &QMenu::aboutToShow, this, [this] { UpdateCategoryMenu(); });
}

void ZVXMDIFrame::UpdateCategoryMenu() {
    // The COMMANDS table has a single popup, so the index is checked before it is used.
    if (popups_.size() <= kCategoriesPopup || !sink_) return;
    QMenu* categories = popups_[kCategoriesPopup];
    // Fourteen category rows are tried against the thirteen items of the popup; a row whose
    // command has no item there changes nothing.
    for (int32_t row = 0; row < 14; ++row) {
        const bool enabled = sink_->CategoryHasData(row);
        for (QAction* a : categories->actions())
            if (ActionCommand(a) == kCategoryCommands[row]) a->setEnabled(enabled);
    }
    menuBar()->update();
}

void ZVXMDIFrame::PostCommand(uint32_t id) { plat::post_message(window_.Handle(), ui::kWmCommand, id, 0); }

int32_t ZVXMDIFrame::Receive(const plat::WindowMessage& m) {
    switch (m.message) {
    case ui::kWmCommand:
        // Only the low 16 bits carry the command id.
        if (sink_) sink_->Command(m.wparam & 0xFFFF);
        return 0;
    case ui::kWmClose:
        if (sink_) sink_->CloseRequested();
        return 0;
    case ui::kWmQuit:
        if (sink_) sink_->Quit(m.wparam);
        else QCoreApplication::exit(static_cast<int>(m.wparam));
        return 0;
    default:
        return 0;
    }
}

void ZVXMDIFrame::closeEvent(QCloseEvent* e) {
    // With no one to ask, the window just closes. That does not end the program, since the
    // constructor turned off quitting with the last window.
    if (!sink_) {
        QMainWindow::closeEvent(e);
        return;
    }
    // The application decides; an exit posts the quit message.
    e->ignore();
    sink_->CloseRequested();
}

void ZVXMDIFrame::resizeEvent(QResizeEvent* e) {
    if (sink_) sink_->FrameResized();
    QMainWindow::resizeEvent(e);
}
