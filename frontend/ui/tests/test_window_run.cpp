// The application with its window: the Qt host builds the frame, client and
// pages; a run of the sample module shows on the Status and Log pages; the
// test prompts are answered inside their modal loops while platform
// messages keep arriving; closing while testing is refused; Exit ends the
// loop with the normal quit code.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <thread>
#include <memory>

#include "application.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "fe_dialogs.h"
#include "error_page.h"
#include "error_windows.h"
#include "fe_text.h"
#include "log_page.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "module_table.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/windows.h"
#include "prompt_windows.h"
#include "qt_host.h"
#include "sample_window_test.h"
#include "session_status.h"
#include "startup.h"
#include "status_page.h"
#include "ui_metrics.h"
#include "ui_test_support.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Engine records of the sample module's quick tests.
constexpr int32_t kQuick0 = 1, kEstimate0 = 3, kQuick1 = 5;

using uitest::ModalWatch;

// Calls back for every widget the application shows while it lives.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(QObject*)> seen) : seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) seen_(watched);
        return false;
    }

private:
    std::function<void(QObject*)> seen_;
};

void click(QMessageBox* box, QMessageBox::StandardButton which) {
    QAbstractButton* b = box->button(which);
    ASSERT_NE(b, nullptr);
    b->click();
}

class WindowRun : public uitest::SampleWindowTest {
protected:
    // The window, with the quick tests, unattended, whatever the user level.
    void Start(int32_t testType = 0) {
        ASSERT_NO_FATAL_FAILURE(StartWindow(testType));
        ASSERT_NE(host_->Frame(), nullptr);
    }
    void Behave(const char* key, const char* behaviour) {
        ASSERT_TRUE(SaveZVXItemEx("Sample Behaviour", key, behaviour));
    }
    // Begin Testing with the quick tests ticked, as the Test page starts.
    void RunQuickTests() {
        app_->Command(fe::CM_BEGIN_TESTING);
    }
    std::string Slot(int32_t n, int part) const {
        const ZVXStatusTabItem::Slot& s = host_->StatusPage()->SlotRow(n);
        const QLabel* l = part == 0 ? s.description : s.status;
        return l->text().toStdString();
    }
    // Shown slots with that status and gauge colour; a passed one at 100%.
    int32_t SlotsShowing(const std::string& status, const QColor& colour) const {
        int32_t n = 0;
        for (int32_t s = 0; s < ZVXStatusTabItem::kSlots; ++s) {
            const QProgressBar* g = host_->StatusPage()->SlotRow(s).gauge;
            if (g->isHidden() || Slot(s, 1) != status) continue;
            EXPECT_EQ(g->palette().color(QPalette::Highlight), colour) << s;
            if (status == "Passed") {
                EXPECT_EQ(g->text().toStdString(), "100%") << s;
            }
            ++n;
        }
        return n;
    }
    std::string StatusText() const { return host_->StatusPage()->TextArea()->toPlainText().toStdString(); }
    int32_t LogRow(int32_t engine) const {
        const ZVXLogTabItem* log = host_->LogPage();
        for (int32_t r = 0; r < log->Rows(); ++r)
            if (log->RowRecord(r) == engine) return r;
        return -1;
    }
    std::string LogCell(int32_t engine, int column) const {
        const int32_t row = LogRow(engine);
        return row < 0 ? "" : host_->LogPage()->List()->topLevelItem(row)->text(column).toStdString();
    }
};

TEST_F(WindowRun, PagesInOrderAndTheFirstPagePerUserLevel) {
    Start();
    ZVXMDIClient* client = host_->Client();
    EXPECT_EQ(host_->Frame()->objectName().toStdString(), "VSL.Velmoria");
    EXPECT_EQ(host_->Frame()->windowTitle().toStdString(), "Velmoria 4.15 A");
    ZVXTabControl* tabs = client->GetTabControl();
    ASSERT_EQ(tabs->Count(), 5);
    const char* captions[] = {"Overview", "Test", "Status", "Log", "Error"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(tabs->Bar()->tabText(i).toStdString(), captions[i]);
    EXPECT_EQ(client->GetStatusTab(), host_->StatusPage());
    EXPECT_EQ(client->GetLogTab(), host_->LogPage());
    EXPECT_EQ(tabs->GetSel(), 0) << "an auditor starts on the Overview page";
    // The Log page has a row per launchable test of the module.
    EXPECT_GE(host_->LogPage()->Rows(), 3);
    EXPECT_EQ(LogCell(kQuick0, 1), "0");

    // The tab commands select their pages.
    app_->Command(fe::CM_TAB_LOG);
    EXPECT_EQ(tabs->GetSel(), client->GetLogTab()->GetTabIndex());
    EXPECT_FALSE(host_->LogPage()->PageWindow()->isHidden());
    EXPECT_TRUE(host_->StatusPage()->PageWindow()->isHidden());

    // A factory level starts on the Test page.
    struct NoSink : MainWindowSink {
        bool Command(uint32_t) override { return true; }
        bool CanClose() override { return true; }
        bool CategoryHasData(int32_t) override { return false; }
        void Quit(int32_t) override {}
    } sink;
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_LINE);
    ASSERT_NE(host_->CreateMainWindow(sink, "T", false, 0), 0u);
    EXPECT_EQ(host_->Client()->GetTabControl()->GetSel(), host_->Client()->GetTestTab()->GetTabIndex());
}

TEST_F(WindowRun, ARunShowsItsSlotsProgressAndOutcomeAndItsLogRows) {
    Start();
    Behave("SMPPORT1.QUICK", "fail");
    RunQuickTests();
    EXPECT_EQ(session_.dispatcher->GetRunResult(), 0);
    // Begin Testing shows the Status page.
    EXPECT_EQ(host_->Client()->GetTabControl()->GetSel(), host_->Client()->GetStatusTab()->GetTabIndex());
    const std::string text = StatusText();
    EXPECT_NE(text.find("Sample Port 0: Quick Check passed"), std::string::npos) << text;
    EXPECT_NE(text.find("test failed, error code: 004004005"), std::string::npos) << text;
    EXPECT_NE(text.find("Testing Complete"), std::string::npos) << text;
    // Each slot shows the last outcome of the tests that ran in it: one
    // shows the failure.
    EXPECT_EQ(SlotsShowing("Failed", QColor(255, 0, 0)), 1);
    EXPECT_TRUE(host_->StatusPage()->SlotRow(24).gauge->isHidden()) << "more slots than tests run at once";
    EXPECT_EQ(host_->StatusPage()->Overall().gauge->palette().color(QPalette::Highlight), QColor(255, 0, 0));
    EXPECT_NE(host_->StatusPage()->Overall().description->text().toStdString().find("3 of 3 tests complete"),
              std::string::npos)
        << host_->StatusPage()->Overall().description->text().toStdString();
    EXPECT_FALSE(host_->StatusPage()->CancelButton()->isEnabled());
    // The Log page: each quick test ran once, the failed one with an error.
    EXPECT_EQ(LogCell(kQuick0, 1), "1");
    EXPECT_EQ(LogCell(kQuick0, 2), "0");
    EXPECT_EQ(LogCell(kQuick1, 1), "1");
    EXPECT_EQ(LogCell(kQuick1, 2), "1");
    EXPECT_EQ(LogCell(kEstimate0, 1), "1");
    // A second run starts from an emptied page.
    Behave("SMPPORT1.QUICK", "pass");
    RunQuickTests();
    EXPECT_EQ(session_.dispatcher->GetRunResult(), 1);
    EXPECT_EQ(StatusText().find("test failed"), std::string::npos);
    EXPECT_GE(SlotsShowing("Passed", QColor(0, 255, 0)), 1);
    EXPECT_EQ(SlotsShowing("Failed", QColor(255, 0, 0)), 0);
    EXPECT_EQ(host_->StatusPage()->Overall().gauge->palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(LogCell(kQuick1, 1), "2");
    EXPECT_EQ(LogCell(kQuick1, 2), "1");
}

// The overall gauge moves as each test ends, and a test's gauge shows what
// the test posts.
TEST_F(WindowRun, TheGaugesFollowTheRun) {
    Start();
    std::vector<int> overall, slotValues;
    QObject::connect(host_->StatusPage()->Overall().gauge, &QProgressBar::valueChanged,
                     [&](int value) { overall.push_back(value); });
    for (int32_t s = 0; s < 3; ++s)
        QObject::connect(host_->StatusPage()->SlotRow(s).gauge, &QProgressBar::valueChanged,
                         [&](int value) { slotValues.push_back(value); });
    RunQuickTests();
    EXPECT_EQ(session_.dispatcher->GetRunResult(), 1);
    for (int step : {33, 66, 100}) EXPECT_NE(std::find(overall.begin(), overall.end(), step), overall.end()) << step;
    EXPECT_EQ(overall.back(), 100);
    // The quick test posts its steps before it passes.
    EXPECT_NE(std::find_if(slotValues.begin(), slotValues.end(), [](int v) { return v > 0 && v < 100; }), slotValues.end());
}

// A second start in this login session finds this window and has it
// brought forward.
TEST_F(WindowRun, ASecondStartBringsTheWindowForward) {
    Start();
    host_->Frame()->showMinimized();
    EXPECT_TRUE(plat::raise_window_of_class("VSL.Velmoria"));
    QTRY_VERIFY_WITH_TIMEOUT(!host_->Frame()->isMinimized(), 5000);
}

// A test thread's picture of the main window (the printer's test page) is
// taken on this thread through the host's window: the frame as it shows.
TEST_F(WindowRun, ATestThreadPicturesTheMainWindow) {
    Start();
    host_->Frame()->resize(640, 480);
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    std::atomic<int> taken{0};
    std::thread tester([&] { taken = plat::main_window_snapshot(&pixels, &w, &h) ? 1 : 2; });
    QTRY_VERIFY_WITH_TIMEOUT(taken != 0, 10000);
    tester.join();
    ASSERT_EQ(taken, 1);
    const QImage shown = host_->Frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(w, uint32_t(shown.width()));
    ASSERT_EQ(h, uint32_t(shown.height()));
    ASSERT_EQ(pixels.size(), size_t(w) * h);
    for (const QPoint p : {QPoint(0, 0), QPoint(shown.width() / 2, shown.height() / 2),
                           QPoint(shown.width() - 1, shown.height() - 1)})
        EXPECT_EQ(pixels[size_t(p.y()) * w + p.x()], shown.pixel(p) & 0xFFFFFFu) << p.x() << "," << p.y();
}

TEST_F(WindowRun, APromptIsAnsweredInItsModalLoopWhileMessagesKeepArriving) {
    Start();
    Behave("SMPPORT1.QUICK", "prompt");
    uitest::ProgressFlood* flood = nullptr;
    std::unique_ptr<uitest::ProgressFlood> floodOwner;
    std::string refusal;
    bool shot = false;
    QMessageBox* prompt = nullptr;
    ModalWatch watch([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        if (!prompt) {
            EXPECT_EQ(box->text().toStdString(), "Is the sample port's light on?");
            EXPECT_TRUE(box->windowTitle().isEmpty());
            prompt = box;
            // Mid-run: the asking test's slot with its progress, the overall row.
            bool asking = false;
            for (int32_t s = 0; s < ZVXStatusTabItem::kSlots; ++s)
                asking = asking || (Slot(s, 0) == "Sample Port 1: Quick Check" &&
                                    host_->StatusPage()->SlotRow(s).gauge->value() > 0);
            EXPECT_TRUE(asking);
            int done = -1, total = 0;
            const std::string overall = host_->StatusPage()->Overall().description->text().toStdString();
            EXPECT_EQ(std::sscanf(overall.c_str(), "%d of %d tests complete", &done, &total), 2) << overall;
            EXPECT_EQ(total, 3);
            EXPECT_LT(done, 3) << "the asking test is not complete";
            EXPECT_EQ(host_->StatusPage()->Overall().gauge->value(), done * 100 / 3);
            EXPECT_TRUE(host_->StatusPage()->CancelButton()->isEnabled());
            // Mid-run: a picture for reviewers.
            const std::string path = std::string(VSL_UI_PICTURE_DIR) + "/main_window_run.png";
            host_->SelectPage(fe::CM_TAB_STATUS);
            shot = host_->Frame()->grab().save(QString::fromStdString(path));
            std::printf("main window during a run: %s\n", path.c_str());
            // Closing now is refused with its box, inside this one's loop
            // (after this turn: the watch's timer does not fire in itself).
            QTimer::singleShot(0, host_->Frame(), [this] { host_->Frame()->close(); });
            return false;
        }
        if (refusal.empty()) {
            refusal = box->text().toStdString();
            click(box, QMessageBox::Ok);
            // Then a thread floods this loop with messages; once all are
            // handled, Yes.
            floodOwner = std::make_unique<uitest::ProgressFlood>(300, [&] { click(prompt, QMessageBox::Yes); });
            flood = floodOwner.get();
            flood->Start();
            return true;
        }
        return false;
    });
    RunQuickTests();
    ASSERT_NE(flood, nullptr);
    EXPECT_EQ(flood->Handled(), 300u);
    EXPECT_TRUE(flood->AllInModal()) << "every message was handled while the prompt was open";
    EXPECT_EQ(refusal, fe::Text(20136));
    EXPECT_TRUE(host_->Frame()->isVisible()) << "the frame stays open while testing";
    EXPECT_TRUE(shot);
    // Yes passes the test that asked.
    EXPECT_EQ(session_.dispatcher->GetRunResult(), 1);
    EXPECT_EQ(LogCell(kQuick1, 2), "0");
    EXPECT_FALSE(app_->Finished());
}

// The first cancel signal closes whatever waits for its operator (the About
// dialog, a message box, a test's prompt), each answered as declined, and
// boxes asked for after it are not shown; the session then ends cancelled.
TEST_F(WindowRun, ASignalClosesTheOpenBoxesAndTheSessionEndsCancelled) {
    Start();
    const struct {
        const char* what;
        std::function<int()> open;
        int declined;
    } cases[] = {
        {"About", [this] { return app_->Command(fe::CM_ABOUT) ? 1 : 0; }, 1},
        {"a message box", [] { return plat::message_box(0, "Go on?", "", plat::kMbYesNo); }, plat::kIdNo},
        {"a test's prompt", [this] { return host_->AnswerTestPrompt(prompt_kind::kYesNo, "Is it lit?"); }, answer::kNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fe::SetCancelSignal(0);
        uitest::SignalAtFirstBox signal(SIGTERM);
        EXPECT_EQ(c.open(), c.declined);
        EXPECT_TRUE(signal.Shown());
        EXPECT_FALSE(signal.LeftOpen());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Once the signal has come, the next one is not shown at all.
        bool shownAfter = false;
        ModalWatch none([&](QWidget* modal) {
            shownAfter = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
            return true;
        });
        EXPECT_EQ(c.open(), c.declined);
        EXPECT_FALSE(shownAfter);
    }
    EXPECT_EQ(ExitStatus(kNormalQuitCode), fe::kStatusCancelled);
    fe::ResetSessionStatus();
}

// The window stays live while the run loop polls a soak test that runs until
// it is stopped: Cancel Testing is clicked, confirmed, and the abort dialog
// shows until the run ends aborted.
TEST_F(WindowRun, CancelTestingDuringARunAbortsIt) {
    Start(1);
    // Platform time moves on while the loop polls, as it does on a real clock.
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        while (ticking) {
            clock_->advance(25);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string confirmation;
    // Seen when it shows, however briefly: a poll can miss a dialog that a
    // quickly ending run closes again.
    bool abortShown = false;
    ShowWatch abortWatch([&](QObject* shown) {
        if (dynamic_cast<ZVXAbortDialog*>(shown)) abortShown = true;
    });
    ModalWatch watch([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        confirmation = box->text().toStdString();
        click(box, QMessageBox::Yes);
        return true;
    });
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        ZVXStatusTabItem* page = host_->StatusPage();
        if (!confirmation.empty() || !page->CancelButton()->isEnabled()) return;
        for (int32_t s = 0; s < ZVXStatusTabItem::kSlots; ++s)
            if (Slot(s, 0).find("Soak") != std::string::npos)
                return QTest::mouseClick(page->CancelButton(), Qt::LeftButton);
    });
    press.start(1);
    RunQuickTests();
    ticking = false;
    ticker.join();
    EXPECT_EQ(confirmation, "Are you sure you want to cancel.");
    EXPECT_TRUE(abortShown);
    EXPECT_EQ(host_->AbortDialog(), nullptr) << "closed when the run ended";
    EXPECT_EQ(session_.dispatcher->GetRunResult(), -1);
    EXPECT_FALSE(host_->StatusPage()->CancelButton()->isEnabled());
}

// Messages the client's window gets for records or slots that do not exist
// reach the Status page's handlers and change nothing on the page.
TEST_F(WindowRun, BadTestMessagesThroughTheClientChangeNothing) {
    Start();
    const plat::Window client = host_->Client()->Handle();
    struct Case {
        uint32_t message, wparam;
        int32_t lparam;
    };
    for (const Case c : {Case{9056, 999, 50}, Case{9056, 0xFFFFFFFFu, 50}, Case{9058, 999, 0}, Case{9061, 0xFFFFFFFFu, 0},
                         Case{9052, 0xDEAD, 3}, Case{9053, 0xDEAD, 70}, Case{9084, 12345, 0}, Case{9063, 0, 0}}) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(plat::send_message(client, c.message, c.wparam, c.lparam), 1);
    }
    for (int32_t s = 0; s < ZVXStatusTabItem::kSlots; ++s) {
        EXPECT_EQ(host_->StatusPage()->SlotRow(s).gauge->value(), 0) << s;
        EXPECT_TRUE(host_->StatusPage()->SlotRow(s).description->text().isEmpty()) << s;
    }
    EXPECT_TRUE(StatusText().empty()) << StatusText();
    // An oversized line is cut to the text area's line length.
    host_->AddStatusLine(std::string(1 << 20, 'x'));
    EXPECT_EQ(host_->StatusPage()->TextArea()->toPlainText().size(), ZVXStatusTabItem::kLineChars);
}

TEST_F(WindowRun, FailurePromptFillsTheScreenOnItsColour) {
    Start();
    QColor seen;
    bool full = false;
    ModalWatch watch([&](QWidget* modal) {
        auto* prompt = dynamic_cast<ZVXPromptWindow*>(modal);
        if (!prompt) return false;
        seen = prompt->palette().color(QPalette::Window);
        full = prompt->OkButton() != nullptr && prompt->width() >= prompt->screen()->geometry().width();
        QTest::keyClick(modal, Qt::Key_O, Qt::NoModifier);
        return true;
    });
    EXPECT_TRUE(host_->ShowResultPrompt("Test failed", 0x000000FF, true));  // red, 0x00BBGGRR
    EXPECT_TRUE(full);
    EXPECT_EQ(seen, QColor(255, 0, 0));
}

TEST_F(WindowRun, PromptWindowsAnswerTheirCodes) {
    Start();
    struct Case {
        uint32_t message;
        QMessageBox::StandardButton button;
        int32_t answer;
    };
    for (const Case c : {Case{9053, QMessageBox::Yes, 11}, Case{9053, QMessageBox::No, 10},
                         Case{9054, QMessageBox::Retry, 13}, Case{9054, QMessageBox::Abort, 14},
                         Case{9054, QMessageBox::Ignore, 14}, Case{9072, QMessageBox::Ok, 16}}) {
        SCOPED_TRACE(c.message);
        ModalWatch watch([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) click(box, c.button);
            return true;
        });
        EXPECT_EQ(host_->AnswerTestPrompt(c.message, "Question?"), c.answer);
    }
    // Under factory prompts the factory prompt window asks, its keys answer.
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    struct KeyCase {
        uint32_t message;
        Qt::Key key;
        int32_t answer;
    };
    for (const KeyCase c : {KeyCase{9053, Qt::Key_Y, 11}, KeyCase{9054, Qt::Key_R, 13}, KeyCase{9072, Qt::Key_N, 16}}) {
        SCOPED_TRACE(c.message);
        ModalWatch watch([&](QWidget* modal) {
            auto* prompt = dynamic_cast<ZVXFactoryPromptWindow*>(modal);
            EXPECT_NE(prompt, nullptr);
            if (prompt) {
                EXPECT_EQ(prompt->width(), 430);
                QTest::keyClick(modal, c.key, Qt::NoModifier);
            }
            return true;
        });
        EXPECT_EQ(host_->AnswerTestPrompt(c.message, "Question?"), c.answer);
    }
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "No"));
    // The number prompt: the digit typed.
    ModalWatch digit([](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_7, Qt::NoModifier);
        return true;
    });
    EXPECT_EQ(host_->AnswerTestPrompt(9071, "Which port?"), 7);
    // The input box: the text typed, bounded by the test's maximum.
    ModalWatch input([](QWidget* modal) {
        auto* box = dynamic_cast<ZVXUserInputWindow*>(modal);
        if (!box) return false;
        box->Edit()->setText("ABCDEFGH");
        box->OkButton()->click();
        return true;
    });
    EXPECT_EQ(host_->AnswerInputBox("Serial number:", 5), "ABCDE");
}

TEST_F(WindowRun, ExitEndsTheLoopWithTheNormalQuitCode) {
    Start();
    // Exit from the File menu, as the operator picks it.
    QAction* exit = nullptr;
    for (QMenu* popup : host_->Frame()->Popups())
        for (QAction* a : popup->actions())
            if (ActionCommand(a) == cmd::kExit) exit = a;
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    int32_t idles = 0;
    host_->MessageLoop([this] { return app_->Finished(); }, [&] { ++idles; return false; }, [] {});
    EXPECT_TRUE(app_->Finished());
    EXPECT_EQ(app_->ExitCode(), 6021);
    EXPECT_EQ(ExitStatus(app_->ExitCode()), 0);
}

// The window on the screens technicians meet: after a run with a failure,
// every page's labels show their whole text (or an ellipsis where a column
// is narrower), and the error list's columns fit beside its scroll bar.
// Pictures of each page are left for reviewers.
class WindowSizes : public WindowRun {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowRun::SetUp());
        // The Error page's model exists before the window, as at start-up.
        errorPage_ = std::make_unique<ZVXErrorTabItem>(session_);
        session_.errorPage = errorPage_.get();
        errorPage_->Build();
    }
    void CheckPages(int32_t width, int32_t height) {
        metrics_.fullScreenWidth = width;
        metrics_.fullScreenHeight = height - 30;  // less a task bar
        metrics_.desktopWidth = width;
        metrics_.desktopHeight = height;
        SetMetrics(&metrics_);
        Start();
        Behave("SMPPORT1.QUICK", "fail");
        RunQuickTests();
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::pair<int32_t, const char*> pages[] = {{fe::CM_TAB_OVERVIEW, "overview"}, {fe::CM_TAB_TEST, "test"},
                                                         {fe::CM_TAB_STATUS, "status"},     {fe::CM_TAB_LOG, "log"},
                                                         {fe::CM_TAB_ERROR, "error"}};
        for (const auto& [command, name] : pages) {
            SCOPED_TRACE(name);
            app_->Command(command);
            plat::pump_messages();
            QApplication::processEvents();
            for (const QLabel* label : host_->Frame()->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
                const QString text = label->text();
                if (const auto* elided = dynamic_cast<const ZVXElidedLabel*>(label)) {
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(elided->Shown()), label->contentsRect().width());
                    continue;
                }
                if (Qt::mightBeRichText(text)) continue;
                int32_t widest = 0;
                for (const QString& line : text.split('\n'))
                    widest = std::max<int32_t>(widest, label->fontMetrics().horizontalAdvance(line));
                EXPECT_LE(widest, label->contentsRect().width()) << text.toStdString();
            }
            if (command == fe::CM_TAB_ERROR) {
                ASSERT_NE(host_->ErrorView(), nullptr);
                const ZVXErrorListWindow* list = host_->ErrorView()->List();
                ASSERT_NE(list, nullptr);
                int32_t sum = 0;
                for (int c = 0; c < list->columnCount(); ++c) sum += list->columnWidth(c);
                EXPECT_LE(sum, list->viewport()->width());
            }
            EXPECT_TRUE(host_->Frame()->grab().save(
                QString::fromStdString(std::string(VSL_UI_PICTURE_DIR) + "/window_" + size + "_" + name + ".png")));
        }
    }
    void HostGone() override {
        SetMetrics(nullptr);
        session_.errorPage = nullptr;
        errorPage_.reset();
    }

    FixedMetrics metrics_;
    std::unique_ptr<ZVXErrorTabItem> errorPage_;
};

TEST_F(WindowSizes, EveryPageFitsAt1024x768) { CheckPages(1024, 768); }
TEST_F(WindowSizes, EveryPageFitsAt1280x1024) { CheckPages(1280, 1024); }

}  // namespace
