// The MDI client: its pages in order, the first page per user level, the
// page geometry and the test messages it takes.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "mdi_client.h"
#include "ui_messages.h"
#include "ui_test_support.h"
#include "zvx_util.h"

namespace {

// Runs the tests on a fixed 640 by 433 screen at end-user level, so geometry and the first page
// don't depend on the machine or on the test before.
class Client : public ::testing::Test {
protected:
    void SetUp() override {
        metrics.fullScreenWidth = 640;
        metrics.fullScreenHeight = 433;
        SetMetrics(&metrics);
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_END_USER);
    }
    // The metrics object dies with the fixture, so the pointer is withdrawn first. The level is
    // put back because the factory test ends at auditor level.
    void TearDown() override {
        SetMetrics(nullptr);
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_END_USER);
    }
    std::vector<std::string> tabs(ZVXMDIClient& c) {
        std::vector<std::string> out;
        for (int i = 0; i < c.GetTabControl()->Count(); ++i)
            out.push_back(c.GetTabControl()->Bar()->tabText(i).toStdString());
        return out;
    }
    FixedMetrics metrics;
};

TEST_F(Client, FivePagesInOrderWithoutChartingAndTheOverviewFirst) {
    ZVXMDIClient c;
    EXPECT_EQ(c.GetOverviewTab(), nullptr);
    // Called ahead of SetupWindow, so the control's size and id are checked before there are
    // pages; SetupWindow must then still end with just five tabs.
    c.CreateTabControl(0);
    // 640 - 4 wide; 433 - 19 - 42 high.
    EXPECT_EQ(c.GetTabControl()->geometry(), QRect(0, 0, 636, 372));
    EXPECT_EQ(ControlId(c.GetTabControl()), 100);
    c.SetupWindow();
    EXPECT_EQ(tabs(c), (std::vector<std::string>{"Overview", "Test", "Status", "Log", "Error"}));
    EXPECT_EQ(c.GetChartTab(), nullptr);
    EXPECT_EQ(c.GetTabControl()->GetSel(), 0);
    EXPECT_FALSE(c.GetOverviewTab()->PageWindow()->isHidden());
    for (ZVXTabItem* p : {c.GetTestTab(), c.GetStatusTab(), c.GetLogTab(), c.GetErrorTab()})
        EXPECT_TRUE(p->PageWindow()->isHidden()) << p->Caption();
    // Each page window sits 5 pixels inside the tab control, below the tabs.
    const int32_t tabHeight = c.GetTabControl()->TabRect(0).height;
    // Width is 636 - 2 * 5 = 626. With tabs 24 high, say, the page would start at 29 and be 338
    // high, ending at 367, 5 short of 372. The tab height is read from the control because it
    // varies with style and font.
    EXPECT_EQ(c.GetStatusTab()->PageWindow()->geometry(), QRect(5, tabHeight + 5, 626, 372 - tabHeight - 10));
}

TEST_F(Client, ChartingAddsTheChartPageAndHandsOverItsWindow) {
    ZVXMDIClient c;
    plat::Window chartWindow = 0;
    // Must come before SetupWindow, which builds the pages. The first function says whether there
    // is charting, the second receives the chart page's window; chartWindow starts at 0, so a
    // valid window below means it was called.
    c.SetCharting([] { return true; }, [&](plat::Window w) { chartWindow = w; });
    c.SetupWindow();
    EXPECT_EQ(tabs(c), (std::vector<std::string>{"Overview", "Test", "Status", "Log", "Error", "Chart"}));
    ASSERT_NE(c.GetChartTab(), nullptr);
    EXPECT_TRUE(plat::is_window(chartWindow));
}

TEST_F(Client, FactoryLevelsStartOnTheTestPage) {
    // The last value combines a factory level with another one: the factory part must still decide
    // the first page.
    for (uint32_t level : {ZVX_UL_FACTORY_LINE, ZVX_UL_FACTORY_DEBUG, ZVX_UL_ADVANCED_USER | ZVX_UL_FACTORY_LINE}) {
        // Set before the client is built, and with a new client per level, because the first page
        // is chosen during set-up.
        SetUserLevelEx("VSLDIAG.EXE", level);
        ZVXMDIClient c;
        c.SetupWindow();
        EXPECT_EQ(c.GetTabControl()->GetSel(), c.GetTestTab()->GetTabIndex()) << level;
        EXPECT_FALSE(c.GetTestTab()->PageWindow()->isHidden());
        EXPECT_TRUE(c.GetOverviewTab()->PageWindow()->isHidden());
    }
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_AUDITOR);
    ZVXMDIClient c;
    c.SetupWindow();
    EXPECT_EQ(c.GetTabControl()->GetSel(), 0);
}

TEST_F(Client, ChoosingATabShowsItsPageOnly) {
    ZVXMDIClient c;
    c.SetupWindow();
    c.resize(640, 400);
    c.show();
    QTabBar* bar = c.GetTabControl()->Bar();
    // The click point comes from the tab bar's own layout, hence the resize and show before it.
    // Index 3 is Log, counting from Overview at 0.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    EXPECT_EQ(c.GetTabControl()->GetSel(), 3);
    EXPECT_FALSE(c.GetLogTab()->PageWindow()->isHidden());
    EXPECT_TRUE(c.GetOverviewTab()->PageWindow()->isHidden());
}

TEST_F(Client, PagesComeFromTheFactoryWhenOneIsSet) {
    struct StatusPage : ZVXTabItem {
        using ZVXTabItem::ZVXTabItem;
        int activations = 0;
        void Activate() override { ++activations; }
    };
    ZVXMDIClient c;
    StatusPage* status = nullptr;
    c.SetPageFactory([&](ZVXPage page, ZVXTabControl* tabs) -> std::unique_ptr<ZVXTabItem> {
        // Answers for the Status page alone and returns null for the others. The page itself goes
        // to the caller, so status is a borrowed pointer, good only while the client keeps the
        // page.
        if (page != ZVXPage::Status) return nullptr;
        auto p = std::make_unique<StatusPage>("Status", tabs);
        status = p.get();
        return p;
    });
    c.SetupWindow();
    ASSERT_EQ(c.GetStatusTab(), status);
    c.GetTabControl()->SetSel(status->GetTabIndex());
    c.ShowSelectedTab();
    // The count is not reset after SetupWindow, so 1 also means that set-up, which starts on
    // another page, did not activate this one.
    EXPECT_EQ(status->activations, 1);
}

TEST_F(Client, TestMessagesFromAThreadReachTheHandlerAndAnswerOne) {
    // Declared first so that it outlives the client and the window created after it.
    QtMessageBinding binding;
    ZVXMDIClient c;
    std::vector<uint32_t> seen;
    c.SetTestMessageHandler([&](const plat::WindowMessage& m) { seen.push_back(m.message); });
    std::atomic<int32_t> answers[4] = {};
    bool done = false;
    BoundWindow finish([&](const plat::WindowMessage&) {
        done = true;
        return 0;
    });
    const plat::Window w = c.Handle(), f = finish.Handle();
    plat::Handle t = plat::create_thread(
        [&] {
            // The ids sit on both sides of two edges: 9051 and 9091 reach the handler and answer
            // 1, while 9050 and 9092 are not passed on and answer 0.
            answers[0] = plat::send_message(w, 9050, 0, 0);
            answers[1] = plat::send_message(w, 9051, 0, 0);
            answers[2] = plat::send_message(w, 9091, 0, 0);
            answers[3] = plat::send_message(w, 9092, 0, 0);
            // Posted after the fourth answer is stored, so the loop below ends only when the
            // answers are complete. That loop has to run here because the sends are answered by
            // this thread's windows.
            plat::post_message(f, 1, 0, 0);
            return 0u;
        },
        false);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The thread's function refers to locals of this test, so it must have ended before they go.
    plat::wait_for(t, plat::kInfinite);
    plat::close_handle(t);
    EXPECT_EQ(seen, (std::vector<uint32_t>{9051, 9091}));
    EXPECT_EQ(answers[0].load(), 0);
    EXPECT_EQ(answers[1].load(), 1);
    EXPECT_EQ(answers[2].load(), 1);
    EXPECT_EQ(answers[3].load(), 0);
}

}  // namespace

namespace {

// Covers three routes for a control's id: 4006 becomes command 9002 for the main window, 4007 and
// 4013 go to the page's handler unchanged, and 4010 goes nowhere.
TEST(TestTabContainer, BeginTestingPostsItsCommandToTheMainWindowAndTheRestGoToThePage) {
    std::vector<uint32_t> commands;
    BoundWindow main([&](const plat::WindowMessage& m) {
        if (m.message == ui::kWmCommand) commands.push_back(m.wparam);
        return 0;
    });
    ZVXTestTabMessageWindow w(nullptr, {0, 0, 300, 200}, main.Handle());
    std::vector<int32_t> page;
    w.SetCommandHandler([&](int32_t id) { page.push_back(id); });
    ZVXButton begin(&w, 4006, "Begin Testing", 10, 10, 100, 30, false);
    ZVXButton select(&w, 4007, "Select All", 10, 50, 100, 30, false);
    w.Bind(&begin);
    w.Bind(&select);
    QTest::mouseClick(&begin, Qt::LeftButton);
    QTest::mouseClick(&select, Qt::LeftButton);
    w.ControlCommand(4013);
    w.ControlCommand(4010);  // not routed
    // The main window's command is posted, so it arrives only with this pump. A count of one also
    // shows that the page's ids did not travel as messages.
    EXPECT_EQ(PumpWindowMessages(), 1u);
    EXPECT_EQ(commands, std::vector<uint32_t>{9002});
    EXPECT_EQ(page, (std::vector<int32_t>{4007, 4013}));
    // Leaves 5 pixels on every side of the 300 by 200 window; the grab then runs the painting with
    // that border set.
    w.SetBorderRect({5, 5, 290, 190});
    EXPECT_FALSE(w.grab().isNull());
}

}  // namespace
