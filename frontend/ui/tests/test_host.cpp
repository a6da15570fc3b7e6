// The Qt run host: message boxes by their flags, answered inside their modal
// loops, and the routes of status and splash texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest/QTest>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>

#include "fe_dialogs.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "qt_host.h"
#include "session_status.h"
#include "startup.h"
#include "ui_test_support.h"
#include "vsl_testing.h"

namespace {

QMessageBox* open_box() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

TEST(QtHost, EveryButtonOfEveryBoxKindGivesItsAnswer) {
    using B = QMessageBox;
    struct Case {
        uint32_t flags;
        B::StandardButton press;
        int answer;
        size_t buttons;
    } cases[] = {
        {plat::kMbOk, B::Ok, plat::kIdOk, 1},
        {plat::kMbOkCancel, B::Ok, plat::kIdOk, 2},
        {plat::kMbOkCancel, B::Cancel, plat::kIdCancel, 2},
        {plat::kMbAbortRetryIgnore, B::Abort, plat::kIdAbort, 3},
        {plat::kMbAbortRetryIgnore, B::Retry, plat::kIdRetry, 3},
        {plat::kMbAbortRetryIgnore, B::Ignore, plat::kIdIgnore, 3},
        {plat::kMbYesNoCancel, B::Yes, plat::kIdYes, 3},
        {plat::kMbYesNoCancel, B::No, plat::kIdNo, 3},
        {plat::kMbYesNoCancel, B::Cancel, plat::kIdCancel, 3},
        {plat::kMbYesNo | plat::kMbIconQuestion, B::No, plat::kIdNo, 2},
        {plat::kMbRetryCancel | plat::kMbIconWarning, B::Retry, plat::kIdRetry, 2},
    };
    QtHost host;
    for (const Case& c : cases) {
        QWidget context;
        size_t shown = 0;
        uitest::InModalLoop(&context, [&] {
            QMessageBox* box = open_box();
            ASSERT_NE(box, nullptr);
            shown = box->buttons().size();
            box->button(c.press)->click();
        });
        EXPECT_EQ(host.MessageBox(0, "text", "caption", c.flags), c.answer) << c.flags << " " << c.press;
        EXPECT_EQ(shown, c.buttons);
    }
}

TEST(QtHost, EscapeActsOnlyWhereTheBoxHasCancelOrOkAlone) {
    struct Case {
        uint32_t flags;
        int answer;  // 0: Escape does nothing, No is then clicked
    } cases[] = {
        {plat::kMbOk, plat::kIdOk},
        {plat::kMbOkCancel, plat::kIdCancel},
        {plat::kMbYesNoCancel, plat::kIdCancel},
        {plat::kMbYesNo, 0},
        {plat::kMbAbortRetryIgnore, 0},
    };
    QtHost host;
    for (const Case& c : cases) {
        QWidget context;
        uitest::InModalLoop(&context, [&] {
            QMessageBox* box = open_box();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Escape);
            QCoreApplication::processEvents();
            if (c.answer == 0) {
                EXPECT_TRUE(box->isVisible());
                QAbstractButton* b = box->button(QMessageBox::No);
                if (!b) b = box->button(QMessageBox::Ignore);
                b->click();
            }
        });
        const int got = host.MessageBox(0, "text", "", c.flags);
        if (c.answer) EXPECT_EQ(got, c.answer) << c.flags;
        else EXPECT_TRUE(got == plat::kIdNo || got == plat::kIdIgnore) << c.flags;
    }
}

TEST(QtHost, TheDefaultButtonFollowsTheFlagsAndTheBoxShowsTextCaptionAndIcon) {
    QtHost host;
    QWidget context;
    uitest::InModalLoop(&context, [&] {
        QMessageBox* box = open_box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(box->text(), "Please abort testing before exiting");
        EXPECT_EQ(box->windowTitle(), "Error");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->defaultButton()->click();
    });
    EXPECT_EQ(host.MessageBox(0, "Please abort testing before exiting", "Error",
                              plat::kMbYesNo | plat::kMbIconError | plat::kMbDefButton2),
              plat::kIdNo);
}

TEST(QtHost, InstalledAsRunHostItAnswersThePlatformsMessageBoxes) {
    QtHost host;
    InstallRunHost(&host);
    QWidget context;
    uitest::InModalLoop(&context, [&] { open_box()->button(QMessageBox::Retry)->click(); });
    EXPECT_EQ(plat::message_box(0, "Drive not ready", "Error", plat::kMbRetryCancel), plat::kIdRetry);
    InstallRunHost(nullptr);
}

TEST(QtHost, StatusLinesAndSplashTexts) {
    QtHost host;
    std::vector<std::string> lines;
    QMainWindow main;
    main.statusBar();
    host.SetMainWindow(&main);
    host.StatusLine("Loading test modules");
    EXPECT_EQ(main.statusBar()->currentMessage(), "Loading test modules");
    host.SetStatusSink([&](const std::string& t) { lines.push_back(t); });
    host.StatusLine("Identification done");
    EXPECT_EQ(lines, std::vector<std::string>{"Identification done"});

    host.SplashText("ignored without a splash");
    const FrontEndSettings settings;
    ZVXSplashDialog splash(nullptr, settings);
    host.SetSplash(&splash);
    host.SplashText("Identifying Memory");
    host.SplashProgress(250);
    EXPECT_EQ(splash.SecondLine()->text(), "Identifying Memory");
    EXPECT_EQ(splash.Gauge()->value(), 100);
}

}  // namespace

namespace {

TEST(QtHost, ABoxAskedOnATestThreadShowsOnTheUserInterfaceThreadAndWaits) {
    QtMessageBinding binding;
    QtHost host;
    InstallRunHost(&host);
    std::atomic<int> answer{0};
    QEventLoop loop;
    BoundWindow done([&](const plat::WindowMessage&) {
        loop.quit();
        return 0;
    });
    const plat::Window doneWindow = done.Handle();
    plat::Handle t = plat::create_thread(
        [&] {
            answer = plat::message_box(0, "Insert a diskette", "", plat::kMbRetryCancel);
            plat::post_message(doneWindow, 1, 0, 0);
            return 0u;
        },
        false);
    QWidget* shownOn = nullptr;
    QTimer timer;  // looks for the box each turn of the loop, without a delay
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QMessageBox* box = open_box()) {
            shownOn = box;
            EXPECT_EQ(QThread::currentThread(), box->thread());
            box->button(QMessageBox::Cancel)->click();
            timer.stop();
        }
    });
    timer.start(0);
    loop.exec();
    plat::wait_for(t, plat::kInfinite);
    plat::close_handle(t);
    InstallRunHost(nullptr);
    EXPECT_NE(shownOn, nullptr);
    EXPECT_EQ(answer.load(), plat::kIdCancel);
}

// A run nobody answers: every box, prompt and input box of the window takes
// its default at once and shows nothing.
TEST(QtHost, WithoutAnOperatorEveryBoxAndPromptTakesItsDefaultAndShowsNothing) {
    QtHost host;
    bool shown = false;
    QWidget context;
    // A box that did show would be answered against its default, so a wrong
    // answer shows it too.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    watch.start(0);
    plat::set_operator_present(false);
    EXPECT_EQ(host.MessageBox(0, "Are you sure you want to cancel.", "", plat::kMbYesNo), plat::kIdYes);
    EXPECT_EQ(host.MessageBox(0, "Abort first", "Error", plat::kMbYesNo | plat::kMbDefButton2), plat::kIdNo);
    const struct {
        uint32_t message;
        int32_t answer;
    } prompts[] = {{9053, 10}, {9054, 12}, {9071, 0}, {9072, 16}};
    for (const auto& p : prompts)
        EXPECT_EQ(host.AnswerTestPrompt(p.message, "Is the light on?"), p.answer) << p.message;
    EXPECT_EQ(host.AnswerInputBox("Serial number", 12), "");
    EXPECT_FALSE(host.ShowResultPrompt("Test failed", 0x000000FF, true));
    plat::set_operator_present(true);
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

class QtHostStart : public vsltest::IsolatedTest {};

// A box that waits for its operator at start (-p's warning): the first
// cancel signal closes it, and the start ends cancelled, not refused.
TEST_F(QtHostStart, ASignalClosesTheBoxOfTheStartAndItEndsCancelled) {
    vsltest::ScopedEnv locks("VSLDIAG_LOCK_DIR", file(""));
    fe::ResetSessionStatus();
    uitest::SignalAtFirstBox signal(SIGTERM);
    int status = -1;
    {
        QtHost host;
        const char* argv[] = {"vsldiag", "-p"};
        status = ExitStatus(OwlMain(2, argv, host));
    }
    EXPECT_TRUE(signal.MessageBoxShown());
    EXPECT_FALSE(signal.LeftOpen());
    EXPECT_EQ(status, fe::kStatusCancelled);
    fe::ResetSessionStatus();
}

}  // namespace
