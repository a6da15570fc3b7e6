// The splash, About, abort and close-other-programs dialogs: their texts in
// each language, their layouts and the splash's identify messages.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "fe_dialogs.h"
#include "plain_windows.h"
#include "front_end_session.h"
#include "ui_messages.h"
#include "ui_test_support.h"
#include "zvx_util.h"

namespace {

// Gives every test fixed screen metrics, new settings and English texts. The language is set again
// afterwards because tests here switch it and it is not part of the fixture.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        SetMetrics(&metrics);
        settings.programTitle = "Velmoria 4.15 A";
        SetResourceLanguage(0x0409);
    }
    void TearDown() override {
        SetMetrics(nullptr);
        SetResourceLanguage(0x0409);
    }
    FixedMetrics metrics;
    FrontEndSettings settings;
};

TEST_F(Dialogs, SplashProgressFillsItsLinesAndLimitsTheGauge) {
    ZVXSplashDialog splash(nullptr, settings);
    splash.Create();
    EXPECT_EQ(splash.windowTitle(), "Velmoria 4.15 A");
    EXPECT_EQ(SplashWindow(), splash.Handle());
    // Template 315 x 165 at base units 6 x 13, centred on 800 x 600.
    EXPECT_EQ(splash.size(), QSize(473, 268));
    // The template gives 315 * 6 / 4 = 472.5, rounded to 473, and 165 * 13 / 8 = 268.1, so 268.
    // Centring leaves (800 - 473) / 2 = 163.5, which becomes 164, and (600 - 268) / 2 = 166.
    EXPECT_EQ(splash.pos(), QPoint(164, 166));
    // The gauge keeps 45 pixels free at both sides and starts at 174; the two text lines keep 30,
    // so they are 473 - 60 = 413 wide.
    EXPECT_EQ(splash.Gauge()->geometry(), QRect(45, 268 - 18 - 76, 473 - 90, 19));
    EXPECT_EQ(splash.FirstLine()->geometry(), QRect(30, 27, 413, 19));
    EXPECT_EQ(splash.SecondLine()->geometry(), QRect(30, 72, 413, 19));

    // Texts are handed over by message number: AddMsgEx registers one and returns its number, and
    // the splash looks the text up again.
    const uint32_t first = AddMsgEx("Identifying Memory"), second = AddMsgEx("MOD_MEM.DLL");
    splash.SetProgress(40, first, second);
    EXPECT_EQ(splash.FirstLine()->text(), "Identifying Memory MOD_MEM.DLL");
    EXPECT_EQ(splash.SecondLine()->text(), "Loading.....................");
    EXPECT_EQ(splash.Gauge()->value(), 40);
    EXPECT_EQ(splash.Gauge()->text(), "40%");
    // Number 0 stands for no text, so the second text appears without a leading space. The
    // position 150 is cut to the gauge's limit of 100.
    splash.SetProgress(150, 0, second);
    EXPECT_EQ(splash.FirstLine()->text(), "MOD_MEM.DLL");
    EXPECT_EQ(splash.Gauge()->value(), 100);
    splash.SetProgress(10, 0, 0);
    EXPECT_EQ(splash.FirstLine()->text(), "");
    EXPECT_EQ(splash.SecondLine()->text(), "Loading.....................");
    splash.SetTitleText("Velmoria");
    EXPECT_EQ(splash.FirstLine()->text(), "Velmoria");

    // A module's identify status, sent from the identifying thread.
    EXPECT_EQ(plat::send_message(splash.Handle(), ui::kWmIdentifyStatus, 0,
                                 static_cast<int32_t>(AddMsgEx("Found 2 DIMMs"))),
              1);
    // The status text takes the place of the loading line; its number came in the message's last
    // parameter.
    EXPECT_EQ(splash.SecondLine()->text(), "Found 2 DIMMs");
    EXPECT_FALSE(splash.Bitmap().isNull());
    const QPixmap shot = splash.grab();
    EXPECT_TRUE(shot.save(QString(VSL_UI_PICTURE_DIR) + "/ui_splash.png", "PNG"));
}

TEST_F(Dialogs, SilentSplashHasNoControlsAndShowsNothing) {
    settings.options.silent = true;
    ZVXSplashDialog splash(nullptr, settings);
    splash.Create();
    EXPECT_EQ(splash.Gauge(), nullptr);
    EXPECT_EQ(splash.FirstLine(), nullptr);
    splash.SetProgress(50, AddMsgEx("x"), 0);
    splash.SetTitleText("x");
    splash.SetStatusText("x");
    // A silent splash still answers 1, so a module reporting its status gets the same reply as
    // from a visible one.
    EXPECT_EQ(plat::send_message(splash.Handle(), ui::kWmIdentifyStatus, 0, static_cast<int32_t>(AddMsgEx("y"))), 1);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(splash.findChildren<QWidget*>().isEmpty());
}

TEST_F(Dialogs, AboutShowsTheTitleNoticeAndOkInTheLanguage) {
    {
        ZVXAboutDialog about(nullptr, settings);
        EXPECT_EQ(about.windowTitle(), "About");
        EXPECT_EQ(about.Title()->text(), "Velmoria 4.15 A");
        EXPECT_EQ(about.Notice()->text().toStdString(), GetFEResourceString(20280));
        EXPECT_EQ(about.OkButton()->text(), "&OK");
        EXPECT_TRUE(about.OkButton()->isDefault());
        EXPECT_EQ(ControlId(about.OkButton()), 2011);
        EXPECT_EQ(about.size(), QSize(318, 229));
        // Centred on 800 x 600 like the splash: (800 - 318) / 2 = 241, and (600 - 229) / 2 = 185.5
        // becomes 186.
        EXPECT_EQ(about.pos(), QPoint(241, 186));
        // Execute does not return until the dialog closes, so the click is arranged beforehand and
        // happens inside its loop. The result is the id of the button pressed, 2011.
        uitest::InModalLoop(&about, [&] { QTest::mouseClick(about.OkButton(), Qt::LeftButton); });
        EXPECT_EQ(about.Execute(), 2011);
    }
    SetResourceLanguage(0x040C);
    // Built after the language change, so the caption is French; the program title comes from the
    // settings and stays the same.
    ZVXAboutDialog french(nullptr, settings);
    EXPECT_EQ(french.windowTitle(), "A propos de");
    EXPECT_EQ(french.Title()->text(), "Velmoria 4.15 A");
}

TEST_F(Dialogs, AbortTextIsPlacedWhenTheWindowIsSetUp) {
    for (int32_t id : {2017, 2018}) {
        // Covers both constructor forms, with and without a given position and size. The text is
        // set before Create, and its control must then fit whatever size the window got: 30 from
        // the left and 80 narrower than the window.
        ZVXAbortDialog abort = id == 2017 ? ZVXAbortDialog(nullptr, id) : ZVXAbortDialog(nullptr, id, 50, 10, 150, 100);
        abort.SetText(GetFEResourceString(20281));
        abort.Create();
        const QSize size = abort.size();
        EXPECT_EQ(abort.TextControl()->geometry(), QRect(30, 27, size.width() - 80, size.height() - 91)) << id;
        EXPECT_EQ(abort.TextControl()->text(), "Attempting to abort all testing ... please wait");
        EXPECT_TRUE(abort.isVisible());
    }
    ZVXAbortDialog unreleased(nullptr, 2018);
    // The caption goes with the dialog's id and is there without Create.
    EXPECT_EQ(unreleased.windowTitle(), "The following DL's are unreleased versions");
}

TEST_F(Dialogs, CloseProgramsWarningInEnglishGermanAndSilent) {
    {
        ZVXWarnCloseAllSplash warn(settings);
        // The text control exists once the object is built; the caption and visibility are checked
        // after Create.
        ASSERT_NE(warn.TextControl(), nullptr);
        EXPECT_EQ(warn.TextControl()->text(),
                  "Sarvello should be run with no other programs running.  Be sure all applications are closed "
                  "before running diagnostics.");
        EXPECT_EQ(warn.TextControl()->geometry(), QRect(5, 6, 440, 60));
        warn.Create();
        EXPECT_EQ(warn.windowTitle(), "  Warning Message");
        EXPECT_TRUE(warn.isVisible());
    }
    SetResourceLanguage(0x0407);
    {
        ZVXWarnCloseAllSplash warn(settings);
        warn.Create();
        EXPECT_EQ(warn.windowTitle(), "  Warnmeldung");
    }
    // Has to be set before the window is built, since a silent one makes no text control at all.
    // Create may still be called and shows nothing.
    settings.options.silent = true;
    ZVXWarnCloseAllSplash silent(settings);
    EXPECT_EQ(silent.TextControl(), nullptr);
    silent.Create();
    EXPECT_FALSE(silent.isVisible());
}

}  // namespace
