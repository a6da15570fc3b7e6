// The tooltip with its delay and placement, the status and control bars
// that drive it, the clock, the Overview page and the information panel;
// then the application's window with all of them on a run of the sample
// module on the simulated reference machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>

#include "application.h"
#include "error_event_list.h"
#include "fe_text.h"
#include "inventory.h"
#include "info_panel.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "module_table.h"
#include "overview_page.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "qt_host.h"
#include "sample_window_test.h"
#include "startup.h"
#include "tip_bars.h"
#include "ui_fonts.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// --- geometry -----------------------------------------------------------------

TEST(BarsGeometry, TooltipSitsBelowThePointerAndStaysOnTheScreen) {
    const UiSize screen{800, 600};
    struct Case {
        int32_t x, y;
        UiRect want;
    } cases[] = {
        {100, 100, {98, 122, 60, 20}},   // 2 left of the pointer, 22 below it
        {0, 100, {2, 122, 60, 20}},      // left would be -2: moved right to 2
        {790, 100, {738, 122, 60, 20}},  // right edge 2 pixels inside the screen
        {100, 590, {98, 570, 60, 20}},   // below the bottom: 42 higher
        {790, 590, {738, 570, 60, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(geom::TooltipRect(c.x, c.y, {60, 20}, screen), c.want) << c.x << "," << c.y;
}

TEST(BarsGeometry, OverviewColumnsAndInfoPanelBand) {
    const geom::OverviewLayout o = geom::OverviewGroupLayout({800, 500});
    EXPECT_EQ(o.left, (UiRect{10, 10, 380, 480}));
    EXPECT_EQ(o.upperRight, (UiRect{410, 10, 380, 371}));
    EXPECT_EQ(o.lowerRight, (UiRect{410, 401, 380, 89}));
    EXPECT_EQ(o.left.bottom(), o.lowerRight.bottom());

    const geom::InfoPanelLayout small = geom::InfoPanelGeometry({700, 400}, {6, 13}, {80, 40});
    EXPECT_EQ(small.text, (UiRect{15, 15, 670, 400 - 15 - 90}));
    EXPECT_EQ(small.group.width, 18 * 6);
    EXPECT_EQ(small.group.height, 60);
    EXPECT_EQ(small.less, (UiRect{5, 18, 18 * 6 - 15, 20}));
    EXPECT_EQ(small.more, (UiRect{5, 38, 18 * 6 - 15, 20}));
    // OK beside the group box, centred on it.
    EXPECT_EQ(small.ok.y + small.ok.height / 2, small.group.y + small.group.height / 2);
    EXPECT_LT(small.ok.right(), small.group.x);
    // Large fonts: a higher band and group box.
    const geom::InfoPanelLayout large = geom::InfoPanelGeometry({700, 400}, {10, 27}, {80, 40});
    EXPECT_EQ(large.text.height, 400 - 15 - 110);
    EXPECT_EQ(large.group.height, 75);
}

// --- tooltip, bars and clock ---------------------------------------------------------

class Bars : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        metrics_.desktopWidth = 800;
        metrics_.desktopHeight = 600;
        SetMetrics(&metrics_);
        plat::pump_messages();
    }
    void TearDown() override {
        SetMetrics(nullptr);
        plat::set_clock(nullptr);
    }
    // Time passes and the user-interface thread's timers run.
    void Wait(uint32_t ms) {
        clock_->advance(ms);
        plat::pump_messages();
    }
    std::shared_ptr<plat::ManualClock> clock_;
    FixedMetrics metrics_;
};

TEST_F(Bars, TipShowsAfterItsDelayBelowThePointerAndANewTextRestartsIt) {
    TToolTip tip;
    EXPECT_EQ(tip.objectName(), "VSLDiag:Tooltip");
    QCursor::setPos(100, 100);
    tip.SetText("Next Category");
    const QFontMetrics fm(QApplication::font());
    EXPECT_EQ(tip.TipSize(), (UiSize{fm.horizontalAdvance("Next Category") + 5, fm.height() + 4}));
    EXPECT_TRUE(tip.Pending());
    Wait(399);
    EXPECT_FALSE(tip.isVisible());
    Wait(1);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_FALSE(tip.Pending());
    EXPECT_EQ(tip.geometry(), QRect(98, 122, tip.TipSize().width, tip.TipSize().height));
    EXPECT_EQ(tip.palette().color(QPalette::Window), QColor(255, 255, 0));

    // Two texts within 400 ms: only the second shows, 400 ms after it.
    tip.SetText("System");
    EXPECT_FALSE(tip.isVisible()) << "a new text hides the old tip";
    Wait(300);
    QCursor::setPos(790, 590);
    tip.SetText("Memory");
    Wait(300);
    EXPECT_FALSE(tip.isVisible());
    Wait(100);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.Text(), "Memory");
    // Near the right and bottom edges: 2 inside the right edge, 42 higher.
    EXPECT_EQ(tip.geometry().right() + 1, 800 - 2);
    EXPECT_EQ(tip.geometry().y(), 590 + 22 - 42);

    // Null and empty texts hide it and cancel a pending show.
    tip.SetText(nullptr);
    EXPECT_FALSE(tip.isVisible());
    tip.SetText("Storage");
    tip.SetText("");
    EXPECT_FALSE(tip.Pending());
    Wait(1000);
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(Bars, StatusBarSplitsHintsAndBoundsThem) {
    TToolTip tip;
    QWidget frame;
    TTipStatusBar status(&tip, &frame);
    TTipControlBar bar(&tip, &frame);
    bar.AddButton(6021, ControlBarBitmap(5005, "System"), true);
    bar.AddSeparator();
    bar.AddButton(6042, ControlBarBitmap(5021, ""), false);
    bar.resize(bar.sizeHint());
    frame.resize(400, 100);
    frame.show();
    std::vector<int32_t> hints;
    bar.SetHintHandler([&](int32_t command) {
        hints.push_back(command);
        status.SetHintCommand(command);
    });
    EXPECT_EQ(bar.HintMode(), 2);

    // The pointer enters a gadget: its hint's status part and, after the
    // delay, its tooltip part.
    const QPoint onSystem = bar.Button(6021)->geometry().center();
    bar.MouseMove(onSystem);
    EXPECT_EQ(status.currentMessage(), "Show the system information");
    EXPECT_EQ(tip.Text(), "System");
    EXPECT_TRUE(tip.Pending());
    bar.MouseMove(onSystem + QPoint(1, 0));
    EXPECT_EQ(hints.size(), 1u) << "moving inside a gadget keeps its hint";
    Wait(400);
    EXPECT_TRUE(tip.isVisible());
    // A left press on the bar hides it; leaving all gadgets hides it too.
    bar.LeftButtonDown();
    EXPECT_FALSE(tip.isVisible());
    bar.MouseMove(bar.Button(6042)->geometry().center());
    EXPECT_EQ(tip.Text(), "Next Category");
    bar.MouseMove(QPoint(-5, -5));
    EXPECT_FALSE(tip.Pending());
    EXPECT_EQ(hints.back(), -1);
    EXPECT_TRUE(status.currentMessage().isEmpty());

    // The same through Qt's own mouse moves on a button.
    hints.clear();
    QTest::mouseMove(bar.Button(6021), QPoint(3, 3));
    QApplication::processEvents();
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back(), 6021);
    EXPECT_TRUE(tip.Pending());

    // Hints that do not come from a gadget under the pointer (a menu item)
    // change only the status text; one without a line feed hides the tip.
    tip.SetText(nullptr);
    status.SetHintCommand(6001);
    EXPECT_EQ(status.currentMessage(), "Save report to file");
    EXPECT_FALSE(tip.Pending());
    status.SetHintText("Status only");
    EXPECT_EQ(status.currentMessage(), "Status only");
    bar.MouseMove(QPoint(-5, -5));
    bar.SetHintHandler([&](int32_t) { status.SetHintText("No line feed here"); });
    tip.SetText("old");
    bar.MouseMove(onSystem);
    EXPECT_EQ(status.currentMessage(), "No line feed here");
    EXPECT_FALSE(tip.Pending());
    EXPECT_TRUE(tip.Text().empty());

    // A hint longer than the buffer is cut at 127 bytes, never inside a
    // character; the tooltip part after a cut line feed is lost with it.
    const std::string lng = std::string(126, 'a') + "\xC3\xA9" + "\nTip";
    status.SetHintText(lng.c_str());
    EXPECT_EQ(std::string(TTipStatusBar::HintBuffer()), std::string(126, 'a'));
    EXPECT_EQ(status.currentMessage().toStdString(), std::string(126, 'a'));
}

TEST_F(Bars, ExclusiveButtonsStayDownUntilAnotherIsPressedOrAllAreReleased) {
    TToolTip tip;
    TTipControlBar bar(&tip, nullptr);
    std::vector<uint32_t> commands;
    bar.SetCommandHandler([&](uint32_t c) { commands.push_back(c); });
    QToolButton* system = bar.AddButton(6021, ControlBarBitmap(5005, "System"), true);
    QToolButton* memory = bar.AddButton(6027, ControlBarBitmap(5011, "Memory"), true);
    QToolButton* next = bar.AddButton(6042, ControlBarBitmap(5021, ""), false);
    bar.SetPressed(6021);
    EXPECT_TRUE(system->isChecked());
    system->click();
    EXPECT_TRUE(system->isChecked()) << "pressing the shown category keeps its button down";
    bar.SetPressed(6027);
    EXPECT_FALSE(system->isChecked());
    EXPECT_TRUE(memory->isChecked());
    next->click();
    EXPECT_FALSE(next->isChecked());
    bar.SetPressed(0);
    EXPECT_FALSE(memory->isChecked());
    EXPECT_EQ(commands, (std::vector<uint32_t>{6021, 6042}));
    bar.RemoveGadgets();
    EXPECT_EQ(bar.Button(6021), nullptr);
}

TEST_F(Bars, ClockShowsHoursMinutesAndDateAndTheNewMinuteWithin20Seconds) {
    // A 24-hour clock with ":" and a day-first date.
    const char* intl = ".Default\\Control Panel\\International";
    ASSERT_EQ(ZVXWriteRegistryString(plat::kHkeyUsers, intl, "iTime", "1"), 0);
    ASSERT_EQ(ZVXWriteRegistryString(plat::kHkeyUsers, intl, "sTime", ":"), 0);
    ASSERT_TRUE(plat::profile_write_string("intl", "sShortDate", "dd.MM.yyyy", "WIN.INI"));
    clock_->set_local_time({2001, 7, 3, 2, 21, 5, 50, 0});
    QWidget bar;
    auto* clock = new TTimeGadget(32, 4, &bar);
    EXPECT_EQ(clock->size(), QSize(220, 18));
    EXPECT_EQ(TTimeGadget::FormattedTime(), "21:05 03.07.2001") << "no seconds";
    clock->grab();
    EXPECT_EQ(clock->PaintedText(), "21:05 03.07.2001");

    // The minute turns 10 seconds later; the gadget repaints every 20 s.
    clock_->set_local_time({2001, 7, 3, 2, 21, 6, 0, 0});
    Wait(19999);
    EXPECT_EQ(clock->Invalidations(), 0u);
    Wait(1);
    EXPECT_EQ(clock->Invalidations(), 1u);
    clock->grab();
    EXPECT_EQ(clock->PaintedText(), "21:06 03.07.2001");
    Wait(20000);
    EXPECT_EQ(clock->Invalidations(), 2u);
    delete clock;
    Wait(20000);  // its timer went with it
}

// --- Overview page ---------------------------------------------------------------------

class Overview : public vsltest::IsolatedTest {
protected:
    void SetUp() override { ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0); }
    void TearDown() override { UninitializeEngineDLL(); }
    void add_item(uint32_t mask, const char* label, const char* value = "", uint32_t indent = 0, bool detail = false) {
        DataItemRecord r{};
        r.CategoryMask = mask;
        r.IndentLevel = indent;
        r.DetailOnly = detail ? 1 : 0;
        r.Label = AddMsgEx(label);
        r.Value = AddMsgEx(value);
        ASSERT_GE(AddDataItemEx(sizeof r, r), 0);
    }
    // A tab control whose page windows are `page` large.
    std::unique_ptr<ZVXTabControl> tabs_for(UiSize page) {
        ZVXTabControl probe(nullptr, {0, 0, 400, 300});
        const int32_t tab = probe.TabRect(probe.Add("Overview")).height;
        return std::make_unique<ZVXTabControl>(nullptr, UiRect{0, 0, page.width + 10, page.height + tab + 10});
    }
    static std::string text(const ZVXSummaryInfo* s) { return s->Text()->toPlainText().toStdString(); }
};

TEST_F(Overview, FiveBoxesInTwoColumnsWithTheEnginesSummaryAndTheLogo) {
    add_item(0x02000000 | 0x80000000, "Processor", "Pentium III 800 MHz");
    add_item(0x04000000, "Total Memory", "256 MB");
    add_item(0x10000000, "Hard Drive", "20 GB");
    add_item(1, "Detail only");
    BuildBuffersEx();
    auto tabs = tabs_for({800, 500});
    ZVXOverviewTabItem page(tabs.get(), false);
    ASSERT_EQ(page.PageWindow()->size(), QSize(800, 500));
    EXPECT_EQ(page.Caption(), "Overview");
    EXPECT_EQ(page.LeftGroup()->geometry(), QRect(10, 10, 380, 480));
    EXPECT_EQ(page.UpperRightGroup()->geometry(), QRect(410, 10, 380, 371));
    EXPECT_EQ(page.LowerRightGroup()->geometry(), QRect(410, 401, 380, 89));
    EXPECT_EQ(page.Logo()->parentWidget(), page.LowerRightGroup());
    EXPECT_EQ(page.Logo()->geometry(), QRect(0, 0, 380, 89));
    EXPECT_FALSE(page.Built());

    page.Build();
    ASSERT_TRUE(page.Built());
    using B = ZVXOverviewTabItem;
    const char* titles[] = {"System", "Memory", "Communication", "Storage", "Windows"};
    for (int b = 0; b < B::kBoxes; ++b) EXPECT_EQ(page.Summary(B::Box(b))->Title()->text(), titles[b]);
    // The first box of each column starts 10 below its group box's top; the
    // others follow under the box above.
    const int32_t label = QFontMetrics(ApplicationFonts().label).height();
    EXPECT_EQ(page.Summary(B::System)->Title()->geometry(), QRect(3, 10, 374, label));
    EXPECT_EQ(page.Summary(B::Windows)->Title()->geometry(), QRect(3, 10, 374, label));
    EXPECT_EQ(page.Summary(B::Windows)->Title()->parentWidget(), page.UpperRightGroup());
    EXPECT_EQ(page.Summary(B::Memory)->Title()->y(), page.Summary(B::System)->Box()->geometry().bottom() + 1 + 10);
    // An item with bits 25 and 31 shows in both boxes; the detail-only one
    // in none; a group without items gets an empty box 10 high.
    EXPECT_NE(text(page.Summary(B::System)).find("Pentium III 800 MHz"), std::string::npos) << text(page.Summary(B::System));
    EXPECT_NE(text(page.Summary(B::Windows)).find("Pentium III 800 MHz"), std::string::npos);
    EXPECT_NE(text(page.Summary(B::Memory)).find("256 MB"), std::string::npos);
    EXPECT_EQ(text(page.Summary(B::System)).find("Detail only"), std::string::npos);
    EXPECT_TRUE(text(page.Summary(B::Communication)).empty());
    EXPECT_EQ(page.Summary(B::Communication)->Box()->height(), 10);

    // Built once: later items do not show.
    add_item(0x08000000, "Modem", "56k");
    BuildBuffersEx();
    page.Build();
    EXPECT_TRUE(text(page.Summary(B::Communication)).empty());

    // Shown, it gives the focus to its left group box.
    page.Activate();
    EXPECT_EQ(tabs->focusWidget(), page.LeftGroup());
}

// The modules register their storage, communication and Windows lines in the
// report's categories without the Overview's bits: those boxes list the
// category's lines as the report does, one a device, without the indented
// details and the detail-only lines, fitted to the box.
TEST_F(Overview, BoxesWithoutTheirBitShowTheReportsCategory) {
    constexpr uint32_t kCommunication = 1u << 3, kStorage = 1u << 4, kWindows = 1u << 9;
    add_item(kStorage, "VASTEL VS9100 DISK Hard Drive");
    add_item(kStorage, "Capacity", "1.999 GB", 2);
    add_item(kStorage, "ZEMU DRIVE EMULATOR Hard Drive");
    add_item(kStorage, "Hidden Drive", "", 0, true);
    add_item(kCommunication, "Serial Port COM1", "3F8h");
    add_item(kWindows, "Operating System Version", "5.1");
    add_item(0x04000000, "Total Memory", "256 MB");
    add_item(1u << 6, "Memory Module", "DIMM0");  // the Memory box has its own bit's items
    BuildBuffersEx();
    auto tabs = tabs_for({800, 500});
    ZVXOverviewTabItem page(tabs.get(), false);
    page.Build();
    using B = ZVXOverviewTabItem;
    EXPECT_EQ(text(page.Summary(B::Storage)), "VASTEL VS9100 DISK Hard Drive\nZEMU DRIVE EMULATOR Hard Drive");
    EXPECT_EQ(page.Summary(B::Storage)->Lines(), 2);
    const std::string serial = text(page.Summary(B::Communication));
    EXPECT_EQ(serial.rfind("Serial Port COM1 . ", 0), 0u) << serial;
    EXPECT_EQ(serial.substr(serial.size() - 5), " 3F8h") << serial;
    EXPECT_NE(text(page.Summary(B::Windows)).find("5.1"), std::string::npos) << text(page.Summary(B::Windows));
    EXPECT_EQ(text(page.Summary(B::Memory)).find("DIMM0"), std::string::npos);
    // The lines fit the box.
    const QFontMetrics fm(ApplicationFonts().text);
    for (B::Box b : {B::Communication, B::Storage, B::Windows})
        for (const QString& line : page.Summary(b)->Text()->toPlainText().split('\n'))
            EXPECT_LE(fm.horizontalAdvance(line), page.Summary(b)->Box()->width()) << line.toStdString();
}

TEST_F(Overview, LowerLeftBoxesShrinkToEndFiveAboveTheGroupBoxBottom) {
    for (int i = 0; i < 40; ++i) add_item(0x02000000 | 0x04000000, "Line");
    BuildBuffersEx();
    auto tabs = tabs_for({800, 500});
    ZVXOverviewTabItem page(tabs.get(), false);
    page.Build();
    using B = ZVXOverviewTabItem;
    const int32_t groupBottom = page.LeftGroup()->height();
    EXPECT_EQ(page.Summary(B::System)->Box()->geometry().bottom() + 1, groupBottom - 5);
    EXPECT_EQ(page.Summary(B::System)->Text()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The boxes below it have no room left.
    for (auto b : {B::Memory, B::Communication, B::Storage}) EXPECT_EQ(page.Summary(b)->Box()->height(), 0) << b;
    // The right column is not affected.
    EXPECT_EQ(page.Summary(B::Windows)->Box()->height(), 10);
}

// --- information panel ---------------------------------------------------------------

TEST(InfoEdit, LongTextDropsItsOldestPartAndThePartialLineAfterIt) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    QWidget parent;
    ZVXInfoEdit edit(&parent, -1, "", {0, 0, 300, 200}, false);
    EXPECT_EQ(edit.objectName(), "EDIT");
    // 10,001 characters in lines of 50 (49 and the line feed), the first
    // line's number in front.
    std::string text;
    for (int line = 0; text.size() < 10001; ++line) {
        char head[16];
        std::snprintf(head, sizeof head, "%04d", line);
        text += head + std::string(45, '.') + "\n";
    }
    text.resize(10001);
    edit.AppendText(text);
    ASSERT_EQ(edit.toPlainText().size(), 10001);
    const uint64_t before = clock->ticks();
    const std::string added = "NEW " + std::string(495, 'n') + "\n";
    edit.AppendText(added);
    const std::string now = edit.toPlainText().toStdString();
    // 2,000 characters are 40 whole lines; line 40 is then the partial
    // line, so the text starts with line 41 and keeps everything after it.
    EXPECT_EQ(now.rfind("0041", 0), 0u) << now.substr(0, 60);
    EXPECT_EQ(now, text.substr(41 * 50) + added);
    EXPECT_EQ(clock->ticks() - before, 500u) << "the trim pauses";
    // Short texts are appended as they are, line breaks kept.
    ZVXInfoEdit small(&parent, -1, "a\r\n", {0, 0, 300, 200}, false);
    small.AppendText("b\r\n");
    EXPECT_EQ(small.toPlainText().toStdString(), "a\nb\n");
    plat::set_clock(nullptr);
}

TEST(InfoEdit, RightClickMenuSelectsAllAndCopies) {
    QWidget parent;
    parent.resize(320, 220);
    ZVXInfoEdit edit(&parent, -1, "first line\nsecond line", {0, 0, 300, 200}, false);
    edit.setReadOnly(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QStringList items;
    QPoint at;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) items << a->text();
        at = menu->pos();
        menu->actions().at(0)->trigger();  // Select All
        menu->close();
    });
    QTest::mouseClick(edit.viewport(), Qt::RightButton, {}, QPoint(20, 15));
    EXPECT_EQ(items, QStringList({"Select All", "Copy"}));
    EXPECT_EQ(at, edit.viewport()->mapToGlobal(QPoint(20, 15)));
    EXPECT_EQ(edit.textCursor().selectedText(), QString("first line") + QChar(0x2029) + "second line");
    edit.Command(ZVXInfoEdit::kCmCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsecond line");
}

// --- the application's window on a run of the sample module ----------------------------

class WindowBars : public uitest::SampleWindowTest {
protected:
    WindowBars() : SampleWindowTest("sim:reference") {}
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        ASSERT_NE(host_->Frame(), nullptr);
        host_->Frame()->show();
        QApplication::processEvents();  // the bars lay out their gadgets
    }
    QToolButton* Button(int32_t row) const {
        return host_->ControlBar()->Button(fe::kCategoryButtons[row].command);
    }
    std::string PanelText() const { return host_->InfoPanel()->Text()->toPlainText().toStdString(); }
    static std::string Buffer(int32_t row, int32_t level) {
        const char* b = GetDataBufferEx(row, level);
        QString s = QString::fromUtf8(b ? b : "");
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return s.toStdString();
    }
};

constexpr int32_t kSystemRow = 0;

// The storage and parallel modules on the reference machine: the Overview's
// Storage and Communication boxes list the drives and the port the report
// lists under those categories.
TEST_F(WindowBars, TheOverviewListsTheMachinesDrivesAndPorts) {
    modules_ = {{std::string(VSL_BIN_DIR) + "/mod_scsi.so", "MOD_SCSI.DLL", "SCSI"},
                {std::string(VSL_BIN_DIR) + "/mod_par.so", "MOD_PAR.DLL", "Parallel"}};
    Start();
    ZVXOverviewTabItem* overview = host_->OverviewPage();
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(overview->Built());
    const auto box = [&](ZVXOverviewTabItem::Box b) {
        return overview->Summary(b)->Text()->toPlainText().toStdString();
    };
    const std::string storage = box(ZVXOverviewTabItem::Storage);
    for (const char* drive : {"VASTEL VS9100 DISK Hard Drive", "ZEMU DRIVE EMULATOR Hard Drive",
                              "VASTEL VS-DAT72 Tape Drive", "VASTEL VS-CD48 CDROM"})
        EXPECT_NE(storage.find(drive), std::string::npos) << drive << "\n" << storage;
    const std::string communication = box(ZVXOverviewTabItem::Communication);
    EXPECT_EQ(communication.rfind("LPT Ports", 0), 0u) << communication;
    EXPECT_NE(communication.find("LPT 1"), std::string::npos) << communication;
}

TEST_F(WindowBars, OverviewShowsTheEnginesItemsUnderTheBarsWithTheClock) {
    Start();
    // The Overview is built after identification, from the engine's items:
    // the front end's product line is in the System box.
    ZVXOverviewTabItem* overview = host_->OverviewPage();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(host_->Client()->GetOverviewTab(), overview);
    ASSERT_TRUE(overview->Built());
    const std::string system = overview->Summary(ZVXOverviewTabItem::System)->Text()->toPlainText().toStdString();
    EXPECT_NE(system.find("VS-2400"), std::string::npos) << system;
    // The engine's lines fit the box they are made for.
    const QFontMetrics fm(ApplicationFonts().text);
    const int32_t boxWidth = overview->Summary(ZVXOverviewTabItem::System)->Box()->width();
    for (const QString& line : QString::fromStdString(system).split('\n'))
        EXPECT_LE(fm.horizontalAdvance(line), boxWidth) << line.toStdString();
    EXPECT_FALSE(overview->PageWindow()->isHidden());

    // The status bar under the frame with the clock; the tab control leaves
    // room for it.
    ASSERT_NE(host_->StatusBar(), nullptr);
    EXPECT_EQ(host_->Frame()->statusBar(), host_->StatusBar());
    EXPECT_EQ(host_->Clock()->Id(), 32);
    EXPECT_EQ(host_->Clock()->BorderStyle(), 4);
    EXPECT_EQ(host_->Client()->GetTabControl()->geometry().height(),
              geom::TabControlRect(Metrics(), host_->StatusBar()->sizeHint().height()).height);
    host_->Clock()->grab();
    EXPECT_EQ(host_->Clock()->PaintedText(), TTimeGadget::FormattedTime());

    // Category buttons only for rows with data, then previous and next;
    // no profile button without factory prompts.
    for (int32_t row = 0; row < fe::kCategoryRows; ++row)
        EXPECT_EQ(Button(row) != nullptr, app_->CategoryHasData(row)) << row;
    EXPECT_NE(Button(kSystemRow), nullptr);
    EXPECT_NE(Button(fe::kPreviousButtonRow), nullptr);
    EXPECT_NE(Button(fe::kNextButtonRow), nullptr);
    EXPECT_EQ(Button(fe::kProfileButtonRow), nullptr);

    // A tooltip over the System button, in the picture.
    TTipControlBar* bar = host_->ControlBar();
    const QPoint on = Button(kSystemRow)->geometry().center();
    QCursor::setPos(bar->mapToGlobal(on));
    bar->MouseMove(on);
    EXPECT_EQ(host_->StatusBar()->currentMessage(), "Show the system information");
    clock_->advance(400);
    plat::pump_messages();
    ASSERT_TRUE(host_->ToolTip()->isVisible());
    EXPECT_EQ(host_->ToolTip()->Text(), "System");

    QPixmap shot = host_->Frame()->grab();
    {
        // The tooltip is a window of its own: drawn into the picture where
        // it stands.
        QPainter p(&shot);
        const QPoint at = host_->Frame()->mapFromGlobal(host_->ToolTip()->pos());
        p.drawPixmap(at, host_->ToolTip()->grab());
    }
    const std::string path = std::string(VSL_UI_PICTURE_DIR) + "/ui_overview_bars.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    std::printf("overview with bars: %s\n", path.c_str());

    // The menus' hints go to the status bar without a tooltip.
    host_->ToolTip()->SetText(nullptr);
    const QMenu* file = host_->Frame()->Popups().at(0);
    for (QAction* a : file->actions())
        if (ActionCommand(a) == cmd::kSaveAs) a->hover();
    EXPECT_EQ(host_->StatusBar()->currentMessage(), "Save report to file");
    EXPECT_FALSE(host_->ToolTip()->Pending());
}

TEST_F(WindowBars, CategoryButtonShowsThePanelAtTheLevelAndOkClosesIt) {
    // A category with text only in the detail view.
    ASSERT_GE(fe::AddItemTextText(1u << 5, true, "Adapter", "VGA", 0), 0);
    Start();
    ASSERT_TRUE(app_->CategoryHasData(kSystemRow));
    constexpr int32_t kGraphicsRow = 5;
    ASSERT_FALSE(app_->CategoryHasData(kGraphicsRow));
    ASSERT_EQ(Button(kGraphicsRow), nullptr);

    Button(kSystemRow)->click();
    plat::pump_messages();
    ASSERT_NE(host_->InfoPanel(), nullptr);
    QMdiSubWindow* window = host_->CategoryWindow();
    EXPECT_EQ(window->windowTitle(), "System");
    // Below the tab strip, which stays in sight.
    QTabBar* strip = host_->Client()->GetTabControl()->Bar();
    const int32_t stripBottom =
        host_->Client()->viewport()->mapFromGlobal(strip->mapToGlobal(QPoint(0, strip->height()))).y();
    EXPECT_EQ(window->geometry().topLeft(), QPoint(5, stripBottom + 5));
    ZVXInfoPanel* panel = host_->InfoPanel();
    EXPECT_EQ(panel->objectName(), "ZVXInfoPanel");
    EXPECT_EQ(PanelText(), Buffer(kSystemRow, 0));
    EXPECT_TRUE(panel->Text()->isReadOnly());
    EXPECT_TRUE(panel->LessButton()->isChecked());
    EXPECT_EQ(panel->LevelGroup()->title(), "Information Level");
    EXPECT_EQ(panel->OkButton()->text(), "&OK");
    EXPECT_EQ(panel->OkButton()->height(), 40);
    EXPECT_FALSE(panel->Bitmap().isNull());
    EXPECT_EQ(panel->BitmapRect().right(), panel->width() - 15);
    EXPECT_TRUE(Button(kSystemRow)->isChecked());
    QApplication::processEvents();
    EXPECT_TRUE(host_->Frame()->grab().save(QString(VSL_UI_PICTURE_DIR) + "/ui_info_panel.png", "PNG"));

    // More: the detail text; the Graphics button appears.
    panel->MoreButton()->click();
    EXPECT_EQ(app_->GetInfoLevel(), 1);
    EXPECT_EQ(host_->InfoPanel(), panel);
    EXPECT_EQ(PanelText(), Buffer(kSystemRow, 1));
    ASSERT_NE(Button(kGraphicsRow), nullptr);
    Button(kGraphicsRow)->click();
    plat::pump_messages();
    EXPECT_EQ(window->windowTitle(), "Graphics");
    EXPECT_NE(PanelText().find("VGA"), std::string::npos);

    // Tab in the text goes to the level's button.
    panel->Text()->setFocus();
    QApplication::setActiveWindow(host_->Frame());
    QTest::keyClick(panel->Text(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->MoreButton());

    // Less: Graphics has no summary text, so the view moves on to the next
    // category with text and the Graphics button is gone.
    panel->LessButton()->click();
    EXPECT_EQ(app_->GetInfoLevel(), 0);
    EXPECT_NE(app_->GetCategory(), kGraphicsRow);
    EXPECT_TRUE(app_->CategoryHasData());
    EXPECT_EQ(PanelText(), Buffer(app_->GetCategory(), 0));
    EXPECT_EQ(Button(kGraphicsRow), nullptr);
    EXPECT_TRUE(Button(app_->GetCategory())->isChecked());

    // F8 (More) checks the panel's More box.
    app_->Command(fe::CM_MORE_INFO);
    EXPECT_TRUE(panel->MoreButton()->isChecked());

    // OK closes the window; the application forgets it and releases the
    // button. Picking a category again makes a new panel at the level.
    const int32_t shown = app_->GetCategory();
    panel->OkButton()->click();
    EXPECT_EQ(host_->InfoPanel(), nullptr);
    EXPECT_FALSE(app_->HasCategoryWindow());
    EXPECT_FALSE(Button(shown)->isChecked());
    Button(kSystemRow)->click();
    plat::pump_messages();
    ASSERT_NE(host_->InfoPanel(), nullptr);
    EXPECT_TRUE(host_->InfoPanel()->MoreButton()->isChecked());
    EXPECT_EQ(PanelText(), Buffer(kSystemRow, 1));

    // Return closes it, wherever the focus is in it.
    host_->InfoPanel()->Text()->setFocus();
    QApplication::setActiveWindow(host_->Frame());
    QTest::keyClick(host_->InfoPanel()->Text(), Qt::Key_Return);
    plat::pump_messages();
    EXPECT_EQ(host_->InfoPanel(), nullptr);
    EXPECT_FALSE(app_->HasCategoryWindow());
    Button(kSystemRow)->click();
    plat::pump_messages();
    ASSERT_NE(host_->InfoPanel(), nullptr);

    // A tab command closes the category window too.
    app_->Command(fe::CM_TAB_LOG);
    EXPECT_EQ(host_->InfoPanel(), nullptr);
    EXPECT_FALSE(app_->HasCategoryWindow());
}

}  // namespace
