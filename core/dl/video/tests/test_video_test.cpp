// The video test base on the reference machine's display: a full-screen
// test window per mode with its surface and checksums, the key protocols,
// the terminate request, the prompts' places and the restore of the mode
// and the display time-out.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "energyctl.h"
#include "video_ddraw.h"
#include "video_fixture.h"
#include "video_settings.h"
#include "video_test_base.h"

namespace {

// Runs the video test base on a simulated display: windows with a procedure supplied by the test,
// key answers, mode changes and the restore of what was changed. RunTestWindow returns once its
// window is gone, so a procedure has to bring about a verdict, a terminate or the window's
// destruction itself. The verdict is then read from GetModeResult, which keeps its value from one
// window to the next. The last test drives the DirectDraw wrapper directly, in the order create,
// cooperative level, mode, surface, and releases in reverse.
class ProbeTest : public VideoTest {
public:
    using VideoTest::VideoTest;
};

class VideoTestBase : public videotest::VideoFixture {
protected:
    void SetUp() override {
        VideoFixture::SetUp();
        // The extra mode has to be on the machine before identify() runs; the tests at 1280x480
        // depend on it.
        use_reference_with("display-mode 1280x480x32\n");
        plat::fill_display_keys();
        identify();
        ASSERT_EQ(devices().size(), 1u);
        test_ = std::make_unique<ProbeTest>(2258, 7099, 0, devices()[0]);
    }
    void TearDown() override {
        // The test was built on a device of the library, which the base TearDown drops, so the
        // test goes first.
        test_.reset();
        VideoFixture::TearDown();
    }
    static plat::DisplayMode mode() { return plat::display().current(); }
    std::unique_ptr<ProbeTest> test_;
};

// Draws the pass number on black and answers with the given key.
VideoTest::TestWindowProc answering(uint32_t key, uint32_t* checksum = nullptr) {
    // Both captures are copies, but checksum is a pointer: its target has to outlive the run of
    // the window.
    return [key, checksum](VideoTest& t, const plat::WindowMessage& m) -> int32_t {
        if (m.message == kWmPaint) {
            const plat::Hdc dc = plat::get_dc(m.window);
            t.DrawPassNumber(dc);
            plat::release_dc(m.window, dc);
            if (checksum) *checksum = t.SurfaceChecksum();
            // The key is posted, not handled here, so painting is finished and the checksum taken
            // before the answer can close the window.
            plat::post_message(m.window, kWmKeyDown, key, 0);
        } else if (m.message == kWmKeyDown) {
            t.HandleYesNoKey(m.wparam, m.window);
        }
        return 0;
    };
}

TEST_F(VideoTestBase, AWindowRunsInItsModeAndItsChecksumIsTheSurfaces) {
    uint32_t first = 0, second = 0;
    test_->ChangeDisplayMode(800, 600, 16);
    test_->RunTestWindow(0, "VideoProbe", answering('Y', &first), 800, 600, 16);
    EXPECT_EQ(test_->GetModeResult(), 1);
    EXPECT_EQ(test_->GetAnswer(), 1);
    EXPECT_EQ(mode().width, 800u);
    EXPECT_EQ(mode().bits, 16u);
    EXPECT_TRUE(plat::surface_windows().empty());  // the window is gone
    test_->RunTestWindow(0, "VideoProbe", answering('y', &second), 800, 600, 16);
    // Without this check two checksums of 0 would pass as equal.
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);  // the same drawing, the same bytes
}

TEST_F(VideoTestBase, YesNoAndNumberProtocols) {
    // The first N only shows the reminder; the second fails.
    uint32_t n = 0;
    // Sets the count of wrong answers back, so that the next wrong one counts as the first and
    // brings the reminder instead of the failure.
    test_->SetWrongAnswers(0);
    test_->RunTestWindow(0, "VideoProbe",
                         [&n](VideoTest& t, const plat::WindowMessage& m) -> int32_t {
                             if (m.message == kWmPaint) plat::post_message(m.window, kWmKeyDown, 'N', 0);
                             if (m.message == kWmKeyDown) {
                                 ++n;
                                 t.HandleYesNoKey(m.wparam, m.window);
                                 // The second N closes the window; a key is posted only while it
                                 // still stands, which ends the exchange with n at 2.
                                 if (plat::is_window(m.window)) plat::post_message(m.window, kWmKeyDown, 'n', 0);
                             }
                             return 0;
                         },
                         1024, 768, 32);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(test_->GetModeResult(), 0);

    // HandleNumberKey is called directly, with no message loop, so a window whose procedure does
    // nothing is enough.
    const plat::Window w = plat::create_window([](const plat::WindowMessage&) { return 0; });
    test_->NewPassNumber();
    const uint32_t right = 0x30 + static_cast<uint32_t>(test_->GetPassNumber());
    // The remainder keeps the wrong key a digit: with pass number 9 it is 0x30, the key 0.
    const uint32_t wrong = 0x30 + static_cast<uint32_t>((test_->GetPassNumber() + 1) % 10);
    test_->SetWrongAnswers(0);
    test_->HandleNumberKey(wrong, w);
    EXPECT_TRUE(plat::is_window(w));
    // boxes_ is not emptied within a test, so a single box also means that the yes/no part above
    // recorded none.
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back(), ": Press Number To Pass Or F1 To Fail");
    // A letter counts as a wrong answer too, here the second, so it closes the window and fails.
    test_->HandleNumberKey('A', w);
    EXPECT_FALSE(plat::is_window(w));
    EXPECT_EQ(test_->GetModeResult(), 0);

    const plat::Window keypad = plat::create_window([](const plat::WindowMessage&) { return 0; });
    // The keypad's digits start at 0x60 where the upper row's start at 0x30: pass number 7 is 0x37
    // there and 0x67 here.
    test_->HandleNumberKey(right - 0x30 + 0x60, keypad);
    EXPECT_FALSE(plat::is_window(keypad));
    EXPECT_EQ(test_->GetModeResult(), 1);
    const plat::Window f1 = plat::create_window([](const plat::WindowMessage&) { return 0; });
    // 0x70 is F1. The window before left the result at 1, so the 0 below comes from this key.
    test_->HandleNumberKey(0x70, f1);
    EXPECT_FALSE(plat::is_window(f1));
    EXPECT_EQ(test_->GetModeResult(), 0);
}

TEST_F(VideoTestBase, ATerminatedTestClosesItsWindow) {
    test_->RunTestWindow(0, "VideoProbe",
                         [this](VideoTest& t, const plat::WindowMessage& m) -> int32_t {
                             if (m.message == kWmPaint) {
                                 t.Terminate();
                                 // Terminate() leaves a request that the window finds when it
                                 // polls; moving the simulated clock makes that poll due. No key
                                 // is posted, so nothing else would end the run.
                                 clock_->advance(200);
                             }
                             return 0;
                         },
                         1024, 768, 32);
    EXPECT_TRUE(plat::surface_windows().empty());
    EXPECT_EQ(test_->GetModeResult(), 0);  // no verdict
}

TEST_F(VideoTestBase, ARefusedModeDestroysTheWindowWithoutAVerdict) {
    // Set to 1 beforehand, because a result left at 0 could not be told from a failure written by
    // the refused mode.
    test_->SetModeResult(1);
    bool painted = false;
    test_->RunTestWindow(0, "VideoProbe",
                         [&painted](VideoTest&, const plat::WindowMessage& m) -> int32_t {
                             painted = painted || m.message == kWmPaint;
                             return 0;
                         },
                         1600, 1200, 32);  // not listed
    EXPECT_FALSE(painted);
    EXPECT_EQ(test_->GetModeResult(), 1);
    EXPECT_TRUE(plat::surface_windows().empty());
}

TEST_F(VideoTestBase, OnA1280x480ScreenThePassNumberStandsAt920x400) {
    test_->RunTestWindow(0, "VideoProbe",
                         [](VideoTest& t, const plat::WindowMessage& m) -> int32_t {
                             if (m.message != kWmPaint) return 0;
                             const plat::Hdc dc = plat::get_dc(m.window);
                             t.DrawPassNumber(dc);
                             // Both start one past the last pixel, so a screen without any pure
                             // green fails the upper bounds below instead of passing unseen.
                             int32_t left = 1280, top = 480;
                             for (int32_t y = 0; y < 480; ++y)
                                 for (int32_t x = 0; x < 1280; ++x)
                                     if (plat::get_pixel(dc, x, y) == plat::rgb(0, 0xFF, 0)) {
                                         left = std::min(left, x);
                                         top = std::min(top, y);
                                     }
                             EXPECT_GE(left, 920);
                             EXPECT_LT(left, 960);
                             EXPECT_GE(top, 400);
                             EXPECT_LT(top, 460);
                             plat::release_dc(m.window, dc);
                             // No key is answered here; destroying the window is what ends the
                             // run.
                             plat::destroy_window(m.window);
                             return 0;
                         },
                         1280, 480, 32);
}

TEST_F(VideoTestBase, ListedModesAndTheHighestSupportedRow) {
    EXPECT_EQ(test_->GetHighestMode(), (VideoMode{1280, 1024, 32}));
    EXPECT_TRUE(test_->IsModeSupported(1024, 768, 16));
    EXPECT_FALSE(test_->IsModeSupported(1024, 768, 24));
    EXPECT_EQ(test_->FindListedMode(1280, 480, 32), 11u);
    EXPECT_EQ(test_->FindListedMode(1600, 1200, 32), 0xFFFFu);
    // An unlisted mode gives back the same 0xFFFF as the search, in place of a display change
    // result, so callers must tell the two apart.
    EXPECT_EQ(test_->ChangeToListedMode(1600, 1200, 32), 0xFFFF);
    EXPECT_EQ(test_->ChangeToListedMode(640, 480, 8), kDispChangeSuccessful);
    EXPECT_EQ(mode().width, 640u);
    test_->RestoreRegistryMode();
    EXPECT_EQ(mode().width, 1024u);
}

TEST_F(VideoTestBase, TheGuardPutsBackTheModeAndTheDisplayTimeout) {
    {
        // The guard works in its destructor, at the end of this inner block; the checks of the
        // restored values have to stand after it.
        VideoTest::RestoreGuard guard(*test_);
        test_->ChangeDisplayMode(800, 600, 8);
        EXPECT_EQ(test_->SetPowerState(0x201), 0u);
        int32_t timeout = 0;
        const plat::Instance lib = plat::module_load(kEnergyCtlName);
        reinterpret_cast<EnergyGetVideoTimeoutFn>(plat::module_symbol(lib, "GetVideoTimeout"))(&timeout);
        EXPECT_EQ(timeout, 2);
        plat::module_free(lib);
        // A state that is not known is refused with a result of its own, distinct from the 0 of
        // success.
        EXPECT_EQ(test_->SetPowerState(0x77), kPowerStateFailed);
    }
    EXPECT_EQ(mode().width, 1024u);
    EXPECT_EQ(mode().bits, 32u);
    int32_t timeout = 0;
    const plat::Instance lib = plat::module_load(kEnergyCtlName);
    reinterpret_cast<EnergyGetVideoTimeoutFn>(plat::module_symbol(lib, "GetVideoTimeout"))(&timeout);
    // The time-out was 2 inside the block, so 1200 can only come from the guard.
    EXPECT_EQ(timeout, 1200);
    plat::module_free(lib);
}

// The mode list stops at its size; a surface with padded lines dumps only
// its visible bytes, over an older file whose tail stays.
using DirectDrawAccess = videotest::VideoFixture;

TEST_F(DirectDrawAccess, ItListsItsFirstModesAndDumpsTheVisibleBytes) {
    // The 400 copies of one mode fill the list, so 720x400x8 behind them falls off its end and the
    // search below does not find it.
    use_reference_with("display-mode 640x480x8 times=400\ndisplay-mode 720x400x8\ndisplay-pitch 1024\n");
    DDraw dd;
    ASSERT_TRUE(dd.IsLoaded());
    DDrawState s;
    EXPECT_EQ(dd.CountDisplayModes(&s), kDDMaxModes);
    dd.FindDisplayMode(&s, 640, 480, 8);
    EXPECT_EQ(s.modeFound, 1u);
    dd.FindDisplayMode(&s, 720, 400, 8);
    EXPECT_EQ(s.modeFound, 0u);

    plat::WindowSpec spec;
    spec.fullscreen = true;
    spec.visible = false;
    const plat::Window w = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
    dd.Create(&s);
    // A marker no call has written, so that an unchanged result can be recognised.
    s.result = 77;
    dd.SetCooperativeLevel(w, &s, 3);  // no such kind: the result stays
    EXPECT_EQ(s.result, 77u);
    dd.SetCooperativeLevel(w, &s, 1);
    // The order matters: DirectDraw ties a mode change to the cooperative level, and the primary
    // surface takes its size from the mode set before.
    dd.SetDisplayMode(&s, 640, 480, 8, 0);
    dd.CreatePrimarySurface(&s);
    ASSERT_EQ(s.result, kDDOk);
    dd.LockPrimary(&s);
    // With 640 visible bytes a line, 1,024 leaves 384 of padding that the dump has to step over.
    EXPECT_EQ(s.description.pitch, 1024);
    dd.UnlockPrimary(&s);

    const std::string dump = file("MODE101.CAL");
    // Longer than the 640 x 480 = 307,200 bytes of the screen, so 192,800 old bytes remain and
    // show that the dump writes in place without cutting the file.
    std::ofstream(dump, std::ios::binary) << std::string(500000, '\xEE');
    dd.DumpPrimaryAndFill(&s, dump.c_str());
    const std::string bytes = read_file(dump);
    ASSERT_EQ(bytes.size(), 500000u);
    EXPECT_EQ(bytes.find('\xEE'), 640u * 480);  // the screen's bytes, then the old tail
    EXPECT_EQ(bytes.find_first_not_of('\xEE', 640u * 480), std::string::npos);
    // With the old file gone, the size of the second dump is its own and can be compared exactly.
    std::filesystem::remove(dump);
    dd.DumpPrimaryAndClear(&s, dump.c_str());
    EXPECT_EQ(std::filesystem::file_size(dump), 640u * 480);
    EXPECT_EQ(read_file(dump).find_first_not_of('\xFF'), std::string::npos);  // the fill of the first dump
    // Surfaces go before the DirectDraw object that made them, and the window goes last because
    // the cooperative level was set on it.
    dd.ReleaseSurfaces(&s);
    dd.Release(&s);
    plat::destroy_window(w);
}

}  // namespace
