// The prompt windows: buttons, keys and answer codes, answered inside their
// modal loops while a test thread's messages keep arriving.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "prompt_windows.h"
#include "ui_metrics.h"
#include "ui_test_support.h"
#include "zvx_util.h"

namespace {

// Gives each test its own metrics and the end user level, and puts both back afterwards, since
// they are settings shared by the whole process.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override {
        SetMetrics(&metrics_);
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_END_USER);
    }
    void TearDown() override {
        // The pointer must go before metrics_ is destroyed with the fixture. The level is reset
        // too, as one test leaves it at factory line.
        SetMetrics(nullptr);
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_END_USER);
    }
    FixedMetrics metrics_;
};

std::vector<std::string> captions(const std::vector<ZVXButton*>& buttons) {
    std::vector<std::string> out;
    for (auto* b : buttons) out.push_back(b->Caption());
    return out;
}

TEST_F(Prompts, FactoryPromptKeysByKind) {
    using namespace prompt_kind;
    // Each row is a prompt kind, a key and the expected answer, with -1 for a key that answers
    // nothing. Keys are not tied to the visible buttons: C cancels a Yes/No prompt, and A aborts
    // an OK prompt, where N and Y both count as OK.
    struct Case {
        int32_t kind;
        char32_t key;
        int32_t answer;
    } cases[] = {
        {kYesNo, U'Y', 11},  {kYesNo, U'N', 10},  {kYesNo, U'C', 12},   {kYesNo, U'\r', -1},
        {kOk, U'\r', 16},    {kOk, U'N', 16},     {kOk, U'Y', 16},      {kOk, U'A', 14},
        {kCancelRetryAbort, U'R', 13}, {kCancelRetryAbort, U'A', 14}, {kCancelRetryAbort, U'O', 16},
        {kCancelRetryAbort, U'\r', -1}, {kCancelRetryAbort, U'X', -1}, {kYesNo, U'1', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FactoryPromptKeyAnswer(c.kind, c.key), c.answer) << c.kind << " " << char(c.key);
}

TEST_F(Prompts, FactoryPromptButtonsAnswerInsideTheModalLoopWhileMessagesArrive) {
    struct Case {
        int32_t kind;
        std::vector<std::string> buttons;
        // An index into the buttons in the order shown, not an answer code: for Cancel, Abort,
        // Retry the indexes 0, 1, 2 answer 12, 14, 13.
        int32_t press;
        int32_t answer;
    } cases[] = {
        {prompt_kind::kYesNo, {"Yes", "No"}, 1, 10},
        {prompt_kind::kYesNo, {"Yes", "No"}, 0, 11},
        {prompt_kind::kCancelRetryAbort, {"Cancel", "Abort", "Retry"}, 0, 12},
        {prompt_kind::kCancelRetryAbort, {"Cancel", "Abort", "Retry"}, 1, 14},
        {prompt_kind::kCancelRetryAbort, {"Cancel", "Abort", "Retry"}, 2, 13},
        {prompt_kind::kOk, {"Ok"}, 0, 16},
    };
    for (const Case& c : cases) {
        const UiRect r = geom::FactoryPromptWindow(metrics_);
        ZVXFactoryPromptWindow w(nullptr, r.x, r.y, r.width, r.height, "Is the light on?", c.kind);
        EXPECT_EQ(captions(w.Buttons()), c.buttons);
        // The first button is only marked as the default; the key test below shows that Enter does
        // not press it.
        EXPECT_TRUE(w.Buttons().front()->isDefault());
        uitest::ProgressFlood flood(20, [&] { QTest::mouseClick(w.Buttons()[c.press], Qt::LeftButton); });
        // Set up before Execute, which does not return until the prompt is answered. The click has
        // to come from inside its loop.
        uitest::InModalLoop(&w, [&] { flood.Start(); });
        EXPECT_EQ(w.Execute(), c.answer) << c.kind << " " << c.press;
        // Checked after Execute has returned: the flood's 20 messages were all handled, and
        // handled while the prompt was modal.
        EXPECT_EQ(flood.Handled(), 20u);
        EXPECT_TRUE(flood.AllInModal());
    }
}

TEST_F(Prompts, FactoryPromptTakesItsKeysNotQtsDialogKeys) {
    const UiRect r = geom::FactoryPromptWindow(metrics_);
    ZVXFactoryPromptWindow w(nullptr, r.x, r.y, r.width, r.height, "Yes or no?", prompt_kind::kYesNo);
    // Enter would click the default Yes, Escape would close: both do nothing.
    uitest::ProgressFlood flood(10, [&] {
        // Keys go both to the window and to its button, because a focused button could handle
        // Enter by itself.
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClick(w.Buttons()[0], Qt::Key_Enter);
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible());
        // C ends the prompt although there is no Cancel button. The cancel answer also proves that
        // the earlier keys gave none, as Enter on the default button would have answered Yes.
        QTest::keyClick(w.Buttons()[0], Qt::Key_C);
    });
    uitest::InModalLoop(&w, [&] { flood.Start(); });
    EXPECT_EQ(w.Execute(), answer::kCancel);

    ZVXFactoryPromptWindow ok(nullptr, r.x, r.y, r.width, r.height, "Done.", prompt_kind::kOk);
    uitest::InModalLoop(&ok, [&] { QTest::keyClick(&ok, Qt::Key_Y); });
    EXPECT_EQ(ok.Execute(), answer::kOk);

    // Closed without a button: OK.
    ZVXFactoryPromptWindow closed(nullptr, r.x, r.y, r.width, r.height, "?", prompt_kind::kCancelRetryAbort);
    // The kind offers Cancel, Retry and Abort but no OK, and closing it still answers OK.
    uitest::InModalLoop(&closed, [&] { closed.close(); });
    EXPECT_EQ(closed.Execute(), answer::kOk);
}

TEST_F(Prompts, FactoryPromptButtonsAreHalfHeightOn640) {
    // Changed before the window is constructed, so that its layout is worked out for the narrow
    // screen.
    metrics_.fullScreenWidth = 640;
    ZVXFactoryPromptWindow w(nullptr, 0, 0, 430, 253, "?", prompt_kind::kCancelRetryAbort);
    ASSERT_EQ(w.Buttons().size(), 3u);
    // The third button ends at 323 + 100 = 423, 7 short of the window's width of 430.
    EXPECT_EQ(w.Buttons()[2]->geometry(), QRect(323, 55, 100, 20));
    EXPECT_EQ(w.TextControl()->geometry(), QRect(10, 5, 300, 238));
    EXPECT_TRUE(w.TextControl()->isReadOnly());
    // The text takes no keyboard focus, so clicking or tabbing cannot move the answer keys into
    // it.
    EXPECT_EQ(w.TextControl()->focusPolicy(), Qt::NoFocus);
}

TEST_F(Prompts, FactoryPromptsAreWhiteUnderTheFactoryPromptSetting) {
    ZVXColorWindow::SetFactoryPrompts(true);
    ZVXFactoryPromptWindow w(nullptr, 0, 0, 430, 293, "?", prompt_kind::kYesNo);
    w.show();
    const QImage shot = w.grab().toImage();
    // A point near the bottom right corner, to the right of the text, shows the window's own
    // background.
    EXPECT_EQ(shot.pixel(420, 280) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(w.TextControl()->palette().color(QPalette::Base), QColor(Qt::white));
    // Cleared before the number prompt is made, which must then take the face colour. It also
    // keeps the setting from reaching later tests.
    ZVXColorWindow::SetFactoryPrompts(false);
    ZVXNumberPromptWindow n(nullptr, 0, 0, 430, 473, "?");
    n.show();
    EXPECT_EQ(n.TextControl()->palette().color(QPalette::Base), FaceColour());
}

TEST_F(Prompts, NumberPromptAnswersTheDigitAndZeroWhenClosed) {
    const UiRect r = geom::NumberPromptWindow(metrics_);
    {
        ZVXNumberPromptWindow w(nullptr, r.x, r.y, r.width, r.height, "How many beeps?");
        ASSERT_EQ(w.Buttons().size(), 10u);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(w.Buttons()[i]->Caption(), std::to_string(i));
            // Ids run from 9200 to 9209 in digit order, so index, caption and id offset are the
            // same number.
            EXPECT_EQ(ControlId(w.Buttons()[i]), 9200 + i);
            EXPECT_EQ(w.Buttons()[i]->focusPolicy(), Qt::NoFocus);
        }
        EXPECT_TRUE(w.Buttons()[0]->isDefault());
        uitest::ProgressFlood flood(15, [&] {
            // If Enter pressed the default button, the answer would be 0 instead of 7.
            QTest::keyClick(&w, Qt::Key_Return);  // not the default "0"
            QTest::keyClick(&w, Qt::Key_7);
        });
        uitest::InModalLoop(&w, [&] { flood.Start(); });
        EXPECT_EQ(w.Execute(), 7);
        EXPECT_TRUE(flood.AllInModal());
    }
    {
        ZVXNumberPromptWindow w(nullptr, r.x, r.y, r.width, r.height, "How many?");
        uitest::InModalLoop(&w, [&] { QTest::mouseClick(w.Buttons()[3], Qt::LeftButton); });
        EXPECT_EQ(w.Execute(), 3);
    }
    {
        ZVXNumberPromptWindow w(nullptr, r.x, r.y, r.width, r.height, "How many?");
        uitest::InModalLoop(&w, [&] {
            QTest::keyClick(&w, Qt::Key_Escape);
            w.close();
        });
        // Closing gives 0, the same value the digit 0 stands for.
        EXPECT_EQ(w.Execute(), 0);
    }
}

// Covers three cases: an end user gets the OK button, a factory line user does not, and the always
// OK flag brings it back at the factory level. The level is set before each window is made.
TEST_F(Prompts, PromptWindowOkButtonFollowsTheUserLevel) {
    {
        ZVXPromptWindow w(nullptr, "Insert the test disk", Qt::yellow, false, false, 0);
        // A fatal check, because the lines below use the button's pointer.
        ASSERT_NE(w.OkButton(), nullptr);
        EXPECT_EQ(ControlId(w.OkButton()), ZVXPromptWindow::kOkId);
        EXPECT_EQ(w.OkButton()->Caption(), "Ok");
        EXPECT_EQ(w.objectName(), "ZVXPromptWindow");
        EXPECT_EQ(w.width(), 400);  // half of the 800-pixel screen
        // Return works here because it goes to the OK button; sent to the window without a button,
        // further down, it does nothing.
        uitest::InModalLoop(&w, [&] { QTest::keyClick(w.OkButton(), Qt::Key_Return); });
        w.Execute();
        EXPECT_FALSE(w.isVisible());
    }
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_LINE);
    {
        ZVXPromptWindow w(nullptr, "Insert the test disk", Qt::yellow, false, false, 0);
        EXPECT_EQ(w.OkButton(), nullptr);
        // Only "O", "o" and F1 as a system key close it.
        uitest::ProgressFlood flood(10, [&] {
            QTest::keyClick(&w, Qt::Key_Return);
            QTest::keyClick(&w, Qt::Key_Escape);
            QTest::keyClick(&w, Qt::Key_F1);
            QTest::keyClick(&w, Qt::Key_X);
            // Lets queued events run first, so a close that one of these keys had merely posted
            // would show in the check below.
            QCoreApplication::processEvents();
            EXPECT_TRUE(w.isVisible());
            // Alt makes F1 a system key. The same key without Alt, pressed above, left the window
            // open.
            QTest::keyClick(&w, Qt::Key_F1, Qt::AltModifier);
        });
        uitest::InModalLoop(&w, [&] { flood.Start(); });
        w.Execute();
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(flood.AllInModal());
    }
    {
        ZVXPromptWindow w(nullptr, "Look at the screen", Qt::white, true, true, 0);
        EXPECT_NE(w.OkButton(), nullptr);  // always OK
        EXPECT_EQ(w.geometry().size(), QSize(800, 553));
        // The text centred across the screen, above the button.
        const QRect text = w.TextControl()->geometry();
        // QRect's right() is left + width - 1, so this compares the free space on both sides. A
        // text from 100 to 699 on the 800-pixel screen leaves 100 on each.
        EXPECT_EQ(text.left(), 800 - 1 - text.right());
        EXPECT_LT(text.bottom(), w.OkButton()->geometry().top());
        EXPECT_GT(text.top(), 0);
        // The lower-case letter closes the window as well, even with an OK button present.
        uitest::InModalLoop(&w, [&] { QTest::keyClicks(&w, "o"); });
        w.Execute();
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(Prompts, UserInputBoxReadsItsEditOnOkOnly) {
    ZVXUserInputWindow w(nullptr, 100, 100, 400, 200, 160, 16, 8, 120, "Serial number:");
    // The edit starts after the label: 10 + 120 = 130. The OK button is centred, (400 - 140) / 2 =
    // 130, and ends 10 above the bottom.
    EXPECT_EQ(w.Edit()->geometry(), QRect(130, 10, 160, 16));
    EXPECT_EQ(w.OkButton()->geometry(), QRect(130, 150, 140, 40));
    EXPECT_EQ(ControlId(w.OkButton()), 1);
    int32_t result = -1;
    uitest::InModalLoop(&w, [&] {
        // The edit has the focus as soon as the loop runs, so the user can type at once.
        EXPECT_EQ(w.focusWidget(), w.Edit());
        QTest::keyClicks(w.Edit(), "AB12345678XY");  // at most 8 characters
        // Neither Return nor Escape in the edit ends the box; the click on OK below does.
        QTest::keyClick(w.Edit(), Qt::Key_Return);
        QTest::keyClick(w.Edit(), Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible());
        QTest::mouseClick(w.OkButton(), Qt::LeftButton);
    });
    result = w.Execute();
    EXPECT_EQ(result, 1);
    // Twelve characters were typed and the first 8 are kept.
    EXPECT_EQ(w.Text(), "AB123456");
}

}  // namespace
