// The Status and Log pages on their own: their pixel rules, what their
// operations show, Cancel Testing's confirmation, the version files and the
// Log page's rows and file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_support.h"
#include "factory_windows.h"
#include "log_page.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "headless_host.h"
#include "run_host.h"
#include "status_page.h"
#include "tab_item.h"
#include "ui_metrics.h"
#include "vsl_testing.h"

namespace {

TEST(PageGeometry, StatusFontRowsButtonsAndLogColumns) {
    struct FontCase {
        int32_t width;
        geom::FontSpec font;
    };
    for (const FontCase c : {FontCase{640, {12, 700}}, FontCase{641, {14, 700}}, FontCase{800, {14, 700}},
                             FontCase{801, {18, 400}}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(geom::StatusPageFont(c.width), c.font);
    }
    // P 780: F 78; label 50 wide; row 2 (slot 2) at 5 + 2 x 20.
    const geom::StatusRow r = geom::StatusRowLayout(780, 50, 20, 2);
    EXPECT_EQ(r.label, (UiRect{2, 45, 50, 20}));
    EXPECT_EQ(r.description, (UiRect{54, 45, 340, 20}));
    EXPECT_EQ(r.gauge, (UiRect{396, 45, 78, 20}));
    EXPECT_EQ(r.status, (UiRect{476, 45, 272, 20}));
    EXPECT_EQ(geom::StatusPanelHeight(20, 3, 15), 5 + 4 * 20 + 15);

    EXPECT_EQ(geom::PageButtonWidth(100), 140);
    EXPECT_EQ(geom::PageButtonWidth(111), 141);
    EXPECT_EQ(geom::PageBottomButton(780, 400, 80), (UiRect{320, 345, 140, 40}));
    const UiRect cancel = geom::PageBottomButton(780, 400, 80);
    EXPECT_EQ(geom::ClearanceLogoRect(780, 400, 330, cancel, 0), (UiRect{0, 331, 320, 68}));
    EXPECT_EQ(geom::ClearanceLogoRect(780, 400, 330, cancel, 1), (UiRect{460, 331, 320, 68}));

    EXPECT_EQ(geom::LogColumnWidths(780), (geom::LogColumns{390, 195, 95, 95}));
    EXPECT_EQ(geom::LogColumnWidths(781), (geom::LogColumns{390, 195, 95, 95}));
}

class Pages : public vsltest::IsolatedTest {
protected:
    Pages() : tabs(nullptr, {0, 0, 790, 470}) { SetMetrics(&metrics); }
    ~Pages() override {
        InstallRunHost(nullptr);
        SetMetrics(nullptr);
    }
    FixedMetrics metrics;
    ZVXTabControl tabs;
};

TEST_F(Pages, BeginRunShowsTheRunsSlotsAndEmptiesThePage) {
    ZVXStatusTabItem page(&tabs, 2, false, 0);
    EXPECT_EQ(page.Caption(), "Status");
    EXPECT_EQ(page.Splitter()->height(), page.PageWindow()->height() - 70);
    EXPECT_EQ(page.CancelButton()->text().toStdString(), "Cancel Testing");
    EXPECT_FALSE(page.CancelButton()->isEnabled());
    EXPECT_EQ(page.DefaultButton()->size(), QSize(1, 1));
    EXPECT_EQ(page.SlotRow(24).label->text().toStdString(), "Test 25:");
    // The divider sits under slot 2, the configured number of tests at once.
    EXPECT_EQ(page.Splitter()->sizes().front(), geom::StatusPanelHeight(page.RowHeight(), 2, page.Splitter()->handleWidth()));

    page.AddStatusLine("old line");
    page.SetSlotDescription(4, "left over");
    page.SetSlotGauge(4, 70, kColourFailed);
    page.SetOverallStatus("2 of 3 tests complete");
    page.BeginRun(3);
    for (int32_t s = 0; s < ZVXStatusTabItem::kSlots; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(!page.SlotRow(s).gauge->isHidden(), s < 3);
        EXPECT_EQ(page.SlotRow(s).gauge->value(), 0);
        EXPECT_TRUE(page.SlotRow(s).description->text().isEmpty());
        EXPECT_EQ(page.SlotRow(s).gauge->palette().color(QPalette::Highlight), QColor(0, 0, 255));
    }
    EXPECT_TRUE(page.TextArea()->toPlainText().isEmpty());
    EXPECT_TRUE(page.Overall().description->text().isEmpty());

    // What a run shows; slots out of the table and kept values are ignored.
    page.SetSlotDescription(0, "Sample Port 0: Quick Check");
    page.SetSlotGauge(0, 40, kColourNormal);
    page.SetSlotGauge(0, -1, kColourPassed);
    page.SetSlotGauge(0, 250, kColourKeep);
    page.SetSlotStatus(0, "Passed");
    for (int32_t bad : {-1, 25, 1000}) {
        page.SetSlotDescription(bad, "x");
        page.SetSlotGauge(bad, 5, kColourFailed);
        page.SetSlotStatus(bad, "x");
    }
    EXPECT_EQ(page.SlotRow(0).gauge->value(), 100);
    EXPECT_EQ(page.SlotRow(0).gauge->text().toStdString(), "100%");
    EXPECT_EQ(page.SlotRow(0).gauge->palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(page.SlotRow(0).status->text().toStdString(), "Passed");
    page.AddStatusLine("Error:\r\n   line two\r\n");
    EXPECT_EQ(page.TextArea()->toPlainText().toStdString(), "Error:\n   line two\n");
    // The information text box: read-only, its menu's Select All takes it all.
    EXPECT_EQ(page.TextArea()->objectName(), ZVXInfoEdit::kClassName);
    EXPECT_TRUE(page.TextArea()->isReadOnly());
    page.TextArea()->Command(ZVXInfoEdit::kCmSelectAll);
    EXPECT_EQ(page.TextArea()->textCursor().selectedText().size(), page.TextArea()->toPlainText().size());
}

// Texts wider than their column end in an ellipsis (the whole text kept and
// in the tooltip); the gauge's figure contrasts with every run colour.
TEST_F(Pages, LongSlotTextsAreCutVisiblyAndGaugeFiguresStayReadable) {
    ZVXStatusTabItem page(&tabs, 2, false, 0);
    page.BeginRun(1);
    std::string longText = "Total Memory: Noise Test";
    for (int i = 0; i < 12; ++i) longText += " from 1048576K to 13531136K";
    for (const std::string& text : {longText, std::string("Passed")}) {
        SCOPED_TRACE(text.size());
        page.SetSlotStatus(0, text);
        const auto* label = static_cast<const ZVXElidedLabel*>(page.SlotRow(0).status);
        EXPECT_EQ(label->text().toStdString(), text);
        const QString shown = label->Shown();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(shown == label->text(), text.size() < 10) << shown.toStdString();
        if (text.size() > 10) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
    }
    EXPECT_NE(dynamic_cast<const ZVXElidedLabel*>(page.SlotRow(3).description), nullptr);

    const struct {
        uint32_t colour;
        QColor text;
    } gauges[] = {{kColourNormal, Qt::white}, {kColourPassed, Qt::black},   {kColourFailed, Qt::white},
                  {kColourAborted, Qt::black}, {kColourCritical, Qt::black}, {kColourDeathBed, Qt::white}};
    for (const auto& g : gauges) {
        SCOPED_TRACE(g.colour);
        page.SetSlotGauge(0, 100, g.colour);
        EXPECT_EQ(page.SlotRow(0).gauge->palette().color(QPalette::HighlightedText), g.text);
    }
}

TEST_F(Pages, TheTextAreaDropsItsOldestLinesPastItsLimit) {
    ZVXStatusTabItem page(&tabs, 1, false, 0);
    for (int32_t i = 0; i < ZVXStatusTabItem::kTextLines + 50; ++i) page.AddStatusLine("line " + std::to_string(i));
    const QPlainTextEdit* area = page.TextArea();
    EXPECT_EQ(area->blockCount(), ZVXStatusTabItem::kTextLines);
    EXPECT_TRUE(area->toPlainText().startsWith("line 50\n"));
    EXPECT_TRUE(area->toPlainText().endsWith(QString("line %1").arg(ZVXStatusTabItem::kTextLines + 49)));
    // An oversized text is cut line by line.
    page.AddStatusLine(std::string(1 << 20, 'x') + "\r\nshort");
    EXPECT_EQ(area->document()->findBlockByNumber(area->blockCount() - 2).text().size(), ZVXStatusTabItem::kLineChars);
    EXPECT_EQ(area->document()->lastBlock().text().toStdString(), "short");
}

// Confirms Cancel Testing through the installed box; a second press while
// the box is open does nothing.
class CancelHost : public HeadlessHost {
public:
    explicit CancelHost(ZVXStatusTabItem*& page) : HeadlessHost(std::tmpfile()), page_(page) {}
    int MessageBox(uint32_t, const std::string& text, const std::string& caption, uint32_t flags) override {
        boxes.push_back(caption + "|" + text);
        EXPECT_EQ(flags & 0xF, static_cast<uint32_t>(plat::kMbYesNo));
        EXPECT_FALSE(page_->CancelButton()->isEnabled());
        page_->CmCancelTesting();
        return answer;
    }
    ZVXStatusTabItem*& page_;
    std::vector<std::string> boxes;
    int answer = plat::kIdNo;
};

TEST_F(Pages, CancelTestingAsksOnceAndAbortsOnYes) {
    ZVXStatusTabItem page(&tabs, 1, false, 0);
    ZVXStatusTabItem* p = &page;
    CancelHost host(p);
    InstallRunHost(&host);
    int aborts = 0;
    page.SetCancelHandler([&] { ++aborts; });
    page.SetCancelEnabled(true);
    page.CancelButton()->click();
    EXPECT_EQ(host.boxes, std::vector<std::string>{"|Are you sure you want to cancel."});
    EXPECT_EQ(aborts, 0);
    EXPECT_TRUE(page.CancelButton()->isEnabled()) << "No enables the button again";
    host.answer = plat::kIdYes;
    page.CancelButton()->click();
    EXPECT_EQ(aborts, 1);
    EXPECT_FALSE(page.CancelButton()->isEnabled());
}

TEST_F(Pages, RunInformationAndVersionFiles) {
    EXPECT_EQ(ReadVersionFile(dir() + "/missing.ver"), "None");
    const std::string path = dir() + "/long.ver";
    std::ofstream(path, std::ios::binary) << std::string(256, 'a') << std::string(44, 'b');
    EXPECT_EQ(ReadVersionFile(path), std::string(256, 'a'));
    std::ofstream(dir() + "/short.ver", std::ios::binary) << "4.15\n";
    EXPECT_EQ(ReadVersionFile(dir() + "/short.ver"), "4.15\n");

    ZVXStatusTabItem without(&tabs, 1, false, 0);
    without.SetPassCount(3);
    EXPECT_EQ(without.RunInfoValue(10), "");
    // A version marker present when the page is built.
    const std::string marker = plat::map_path("C:\\PELKO-D.VER");
    std::filesystem::create_directories(std::filesystem::path(marker).parent_path());
    std::ofstream(marker, std::ios::binary) << "D 2.01";
    ZVXStatusTabItem page(&tabs, 1, true, 0);
    EXPECT_EQ(page.RunInfoValue(12), "D 2.01");
    EXPECT_EQ(page.RunInfoValue(2), "None");
    EXPECT_EQ(page.RunInfoValue(7), "") << "the heading row has no value";
    EXPECT_EQ(page.RunInfoValue(11), "None") << "no version file";
    page.SetRunLabel("Station 7");
    page.SetElapsedTime(1, 2, 3);
    page.SetRunInTime(12, 0, 0);
    page.SetRemainingTime(10, 57, 57);
    page.SetPassCount(4);
    EXPECT_EQ(page.RunInfoValue(1), "Station 7");
    EXPECT_EQ(page.RunInfoValue(6), "1:02:03");
    EXPECT_EQ(page.RunInfoValue(8), "12:00:00");
    EXPECT_EQ(page.RunInfoValue(9), "10:57:57");
    EXPECT_EQ(page.RunInfoValue(10), "4");
    // A run start reads the factory file; a row without a value keeps its text.
    std::ofstream(dir() + "/factory.ini") << "[GENERAL]\nSerialNumber=SN4711\n[Vastel Manufacturing]\nCfgCodeINI=\n";
    page.BeginRun(1);
    EXPECT_EQ(page.RunInfoValue(6), "0:00:00");
    EXPECT_EQ(page.RunInfoValue(2), "SN4711");
    EXPECT_EQ(page.RunInfoValue(3), "None");
    EXPECT_EQ(page.RunInfoValue(1), "Station 7");
    page.ShowClearanceLogos();
    page.ShowClearanceLogos();
    int32_t logos = 0;
    for (QWidget* w : page.Container()->findChildren<QWidget*>()) logos += dynamic_cast<ZVXClearanceLogoWindow*>(w) != nullptr;
    EXPECT_EQ(logos, 2);
}

class LogPage : public Pages {
protected:
    void SetUp() override { ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0); }
    void TearDown() override { UninitializeEngineDLL(); }
    // A device with `tests` launchable tests; the engine index of the first.
    int32_t AddTests(int32_t tests) {
        const int32_t device = engtest::add(engtest::device_record(1, "Port"));
        for (int32_t i = 0; i < tests; ++i)
            engtest::add(engtest::test_record(device, ("Check " + std::to_string(i)).c_str()));
        return device + 1;
    }
};

TEST_F(LogPage, RowsCountersAndTheSavedFile) {
    ZVXLogTabItem page(&tabs);
    EXPECT_EQ(page.Caption(), "Log");
    EXPECT_EQ(page.List()->headerItem()->text(1).toStdString(), "Number of Times Tested");
    EXPECT_EQ(page.List()->columnWidth(0), page.PageWindow()->width() / 2);
    EXPECT_EQ(page.List()->height(), page.PageWindow()->height() - 90);
    EXPECT_EQ(page.SaveButton()->text().toStdString(), "Save");

    // No launchable tests: the header and an empty line.
    page.Fill();
    const std::string empty = dir() + "/empty.txt";
    ASSERT_TRUE(page.SaveToFile(empty));
    EXPECT_EQ(vsltest::ReadFile(empty), LogFileLine("Device, Test", "Tests", "Failed", "Test Time") + "\r\n\r\n");
    EXPECT_EQ(vsltest::ReadFile(empty).substr(0, 79),
              std::string("Device, Test") + std::string(38, ' ') + "  Tests Failed      Test Time");

    const int32_t first = AddTests(3);
    page.Fill();
    ASSERT_EQ(page.Rows(), 3);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0).toStdString(), "Port: Check 0");
    IncrementNumberOfTimesTestWasRunEx(first, 3);
    IncrementNumberOfErrorsForTestEx(first, 1);
    IncrementTimeForTestEx(first, 61000);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1).toStdString(), "0") << "refreshed only when asked";
    EXPECT_TRUE(page.UpdateTestRow(first));
    EXPECT_FALSE(page.UpdateTestRow(first + 50));
    EXPECT_FALSE(page.UpdateTestRow(-1));
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1).toStdString(), "3");
    EXPECT_EQ(page.List()->topLevelItem(0)->text(2).toStdString(), "1");
    EXPECT_EQ(page.List()->topLevelItem(0)->text(3).toStdString(), "0:01:01");

    // A long description is cut to 50 in the file; every line ends CR LF. A
    // test that never ran is not in the file.
    page.List()->topLevelItem(1)->setText(0, QString(60, 'd'));
    IncrementNumberOfTimesTestWasRunEx(first + 1, 1);
    EXPECT_TRUE(page.UpdateTestRow(first + 1));
    const std::string path = dir() + "/log.txt";
    ASSERT_TRUE(page.SaveToFile(path));
    const std::string text = vsltest::ReadFile(path);
    EXPECT_NE(text.find("\r\nPort: Check 0" + std::string(37, ' ') + "      3      1        0:01:01\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n" + std::string(50, 'd') + "      1      0        0:00:00\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Port: Check 2"), std::string::npos) << text;
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') ++lf, crlf += i > 0 && text[i - 1] == '\r';
    EXPECT_EQ(lf, 4u);
    EXPECT_EQ(crlf, lf);
    EXPECT_FALSE(page.SaveToFile(dir() + "/no/such/folder/log.txt"));
}

TEST_F(LogPage, AtMost700RowsAreShown) {
    const int32_t first = AddTests(ZVXLogTabItem::kMaxRows + 5);
    ZVXLogTabItem page(&tabs);
    page.Fill();
    EXPECT_EQ(page.Rows(), ZVXLogTabItem::kMaxRows);
    EXPECT_EQ(page.List()->topLevelItemCount(), ZVXLogTabItem::kMaxRows);
    EXPECT_TRUE(page.UpdateTestRow(first + ZVXLogTabItem::kMaxRows - 1));
    EXPECT_FALSE(page.UpdateTestRow(first + ZVXLogTabItem::kMaxRows)) << "a test past the table has no row";
}

TEST_F(LogPage, ShowingThePageFocusesItsTopRowWhenNoneIsFocused) {
    AddTests(3);
    ZVXLogTabItem page(&tabs);
    page.Fill();
    tabs.show();
    page.PageWindow()->show();
    page.Activate();
    ASSERT_NE(page.List()->currentItem(), nullptr);
    EXPECT_EQ(page.List()->currentItem(), page.List()->topLevelItem(0));
    EXPECT_TRUE(page.List()->topLevelItem(0)->isSelected());
    page.List()->setCurrentItem(page.List()->topLevelItem(2));
    page.Activate();
    EXPECT_EQ(page.List()->currentItem(), page.List()->topLevelItem(2));
}

}  // namespace
