// The main frame: its menus, accelerators and commands, closing and the
// quit message; a picture of the window for reviewers.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QtTest/QTest>
#include <iostream>
#include <set>

#include "mdi_frame.h"
#include "ui_messages.h"
#include "ui_test_support.h"
#include "zvx_util.h"

namespace {

// Drives a real frame window under Qt and checks what reaches a recording command sink. The
// fixture wires sink, client and frame together. Most tests then call SetupWindow for the full
// menus, act through menus, keys or posted messages, and read what the sink stored. Commands and
// close requests travel through the message queue in places, so a test must pump events before it
// looks at the result. The sink only counts close requests and carries out no command, so the
// frame stays alive throughout a test.
struct Sink : ZVXCommandSink {
    std::vector<uint32_t> commands;
    std::set<int32_t> rowsWithData;
    int closes = 0;
    int resizes = 0;
    void Command(uint32_t id) override { commands.push_back(id); }
    bool CategoryHasData(int32_t row) override { return rowsWithData.count(row) != 0; }
    void CloseRequested() override { ++closes; }
    void FrameResized() override { ++resizes; }
};

// One line per item: popup, text, command (0 for a separator).
struct Row {
    std::string popup, text;
    uint32_t command;
    bool operator==(const Row&) const = default;
};
// gtest prints a Row through this when a comparison fails; without it the failure would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.popup << " | " << r.text << " | " << r.command;
}

// Flattens the bar into one list in display order, so a moved, missing or extra item fails the
// comparison. Top-level actions without a popup are skipped.
std::vector<Row> menu_rows(QMenuBar* bar) {
    std::vector<Row> rows;
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        for (QAction* a : menu->actions())
            rows.push_back({top->text().toStdString(), a->isSeparator() ? "" : a->text().toStdString(),
                            a->isSeparator() ? 0 : ActionCommand(a)});
    }
    return rows;
}

class Frame : public ::testing::Test {
protected:
    // The client must exist before the frame, whose constructor takes it; the member order below
    // guarantees that.
    Frame() : client(new ZVXMDIClient), frame("Velmoria 4.15 A", "COMMANDS", client, true) {
        frame.SetCommandSink(&sink);
    }
    QtMessageBinding binding;
    // Declared before the frame, hence destroyed after it, so the pointer given to SetCommandSink
    // outlives the frame.
    Sink sink;
    ZVXMDIClient* client;
    ZVXMDIFrame frame;
};

TEST_F(Frame, BeforeSetupTheMenuIsTheOneItemResourceMenu) {
    EXPECT_EQ(frame.objectName(), "VSL.Velmoria");
    EXPECT_STREQ(ZVXMDIFrame::GetClassName(), "VSL.Velmoria");
    // SetupWindow has not run yet, so Print is the sole entry.
    EXPECT_EQ(menu_rows(frame.menuBar()), (std::vector<Row>{{"&File", "&Print...", 6002}}));
}

TEST_F(Frame, MenuBarTextsCommandsAndSeparators) {
    frame.SetupWindow();
    const std::vector<Row> expected = {
        {"&File", "Save &As...", 6001},
        {"&File", "&Print...", 6002},
        {"&File", "P&rinter Setup...", 6003},
        {"&File", "", 0},
        {"&File", "E&xit", 6004},
        {"&Categories", "System", 6021},
        {"&Categories", "Asset Control", 6022},
        {"&Categories", "Input Devices", 6023},
        {"&Categories", "Communication", 6024},
        {"&Categories", "Storage", 6025},
        {"&Categories", "Graphics", 6026},
        {"&Categories", "Memory", 6027},
        {"&Categories", "Multimedia", 6028},
        {"&Categories", "Windows", 6031},
        {"&Categories", "Architecture", 6032},
        {"&Categories", "Resources", 6033},
        {"&Categories", "Health", 6034},
        {"&Categories", "Miscellaneous", 6036},
        {"&Navigation", "&Previous Category\tF5", 6041},
        {"&Navigation", "&Next Category\tF6", 6042},
        {"&Level", "&Less\tF7", 6051},
        {"&Level", "&More\tF8", 6052},
        {"&Tab", "Overview", 9010},
        {"&Tab", "Test", 9011},
        {"&Tab", "Status", 9012},
        {"&Tab", "Log", 9013},
        {"&Tab", "Error", 9014},
        {"&Help", "", 0},
        {"&Help", "&About...", 6062},
    };
    EXPECT_EQ(menu_rows(frame.menuBar()), expected);
    // File, Categories, Navigation, Level, Tab and Help take indexes 0 to 5, which the other tests
    // use to pick a popup.
    EXPECT_EQ(frame.Popups().size(), 6u);
}

TEST_F(Frame, MenuItemsAndAcceleratorsPostTheirCommandsToTheSink) {
    frame.SetupWindow();
    frame.show();
    QApplication::setActiveWindow(&frame);
    // Key shortcuts need an active window, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const struct {
        Qt::Key key;
        uint32_t command;
    } accelerators[] = {{Qt::Key_F5, 6041}, {Qt::Key_F6, 6042}, {Qt::Key_F7, 6051}, {Qt::Key_F8, 6052}};
    for (const auto& a : accelerators) QTest::keyClick(&frame, a.key);
    frame.Popups()[5]->actions().back()->trigger();  // About
    frame.Popups()[0]->actions().back()->trigger();  // Exit
    // Posted, as menus do: nothing until the queue is pumped.
    EXPECT_TRUE(sink.commands.empty());
    QCoreApplication::processEvents();
    // Queue order is trigger order: the four keys, then About, then Exit. Exit is merely recorded
    // here, so the test can go on.
    EXPECT_EQ(sink.commands, (std::vector<uint32_t>{6041, 6042, 6051, 6052, 6062, 6004}));
    // A command posted to the frame's window by anyone reaches the sink too.
    plat::post_message(frame.Handle(), ui::kWmCommand, 9002, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.commands.back(), 9002u);
}

TEST_F(Frame, OnlyCategoriesWithDataAreEnabledWhenTheMenuOpens) {
    frame.SetupWindow();
    sink.rowsWithData = {0};
    // Emitting the signal by hand runs the enabling code without opening a popup, which would need
    // user input to close.
    emit frame.Popups()[1]->aboutToShow();
    std::vector<uint32_t> enabled;
    for (QAction* a : frame.Popups()[1]->actions())
        if (a->isEnabled()) enabled.push_back(ActionCommand(a));
    // A row number is neither the menu position nor an offset from 6021. Windows stands at
    // position 8 with id 6031, yet its row is 9.
    EXPECT_EQ(enabled, std::vector<uint32_t>{6021});
    // Row 9 is Windows (6031), row 13 Miscellaneous (6036).
    sink.rowsWithData = {0, 9, 13};
    // The second signal must enable items that the first one left disabled, so the state has to be
    // worked out afresh at each opening.
    emit frame.Popups()[1]->aboutToShow();
    enabled.clear();
    for (QAction* a : frame.Popups()[1]->actions())
        if (a->isEnabled()) enabled.push_back(ActionCommand(a));
    EXPECT_EQ(enabled, (std::vector<uint32_t>{6021, 6031, 6036}));
}

TEST_F(Frame, ClosingAsksTheSinkAndTheQuitMessageEndsTheLoopWithItsCode) {
    frame.show();
    // close() returns false because the frame turns the close event into a CloseRequested call and
    // stays open; the decision is left to the sink.
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(sink.closes, 1);
    // Both messages wait in the queue until exec starts. The close request goes first, so it is
    // counted before the quit message ends the loop.
    plat::post_message(frame.Handle(), ui::kWmClose, 0, 0);
    plat::post_message(frame.Handle(), ui::kWmQuit, cmd::kQuitCode, 0);
    // The literal pins the value of cmd::kQuitCode, which becomes the return value of exec.
    EXPECT_EQ(QApplication::exec(), 6021);
    EXPECT_EQ(sink.closes, 2);
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(Frame, HoveredItemsNameTheirCommandForTheStatusBar) {
    frame.SetupWindow();
    std::vector<uint32_t> hints;
    frame.SetMenuHintHandler([&](uint32_t id) { hints.push_back(id); });
    // hover() emits the hovered signal without triggering the action, so the handler gets the id
    // of Save As.
    frame.Popups()[0]->actions().front()->hover();
    EXPECT_EQ(hints, std::vector<uint32_t>{6001});
}

TEST_F(Frame, ScreenshotOfTheMainWindow) {
    frame.SetupWindow();
    // The tab control is created before the client's SetupWindow and before the overview page is
    // fetched from it.
    client->CreateTabControl(0);
    client->SetupWindow();
    ZVXGrayWindow* overview = client->GetOverviewTab()->PageWindow();
    new ZVXLogoWindow(overview, 0, 0, overview->width(), overview->height(), false);
    frame.showMaximized();
    // Wait until the window is on screen, so that layout and resize events have arrived before the
    // count and the picture are taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_GT(sink.resizes, 0);
    const QPixmap shot = frame.grab();
    // The directory macro comes from the build and must name an existing folder, since
    // QPixmap::save creates none.
    const std::string path = std::string(VSL_UI_PICTURE_DIR) + "/ui_main_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    std::cout << "main window picture: " << path << "\n";
    EXPECT_GT(shot.width(), 0);
}

}  // namespace
