// A video test's window under a real X server: the screen mode test's
// checksum, calibrated headless, matches under Xvfb through the Qt window
// host; with an operator at the screen its full-screen window is what the X
// server shows (the screen grabbed from the server equals the surface, and
// the picture is kept), and a terminate closes it and brings the main window
// back. Skipped where Xvfb is missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "video_fixture.h"
#include "video_mode.h"
#include "xvfb_server.h"
// Qt's keywords after our headers, which use its words as names.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>

#include "surface_windows.h"

namespace {

bool g_display = false;

class XvfbTestWindow : public videotest::VideoFixture {
protected:
    void SetUp() override {
        if (!g_display) GTEST_SKIP() << "Xvfb is not installed, or it takes no connection";
        VideoFixture::SetUp();
        use_reference_with("");
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
        identify();
        ASSERT_TRUE(identified_);
    }

    // Launches the test in the given mode and turns Qt's and the platform's
    // event loops until it ends; `turn` is called at each round.
    std::vector<fwtest::Received> run(DiagnosticTest& test, int32_t mode, const std::function<void()>& turn = {}) {
        fwtest::FrontEndDouble front;
        DLReply reply;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply, mode)) return {};
        const plat::Handle thread = fwtest::read_block(reply.threadData).threadHandle;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (plat::wait_for(thread, 0) != plat::kWaitObject0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            plat::pump_messages();
            if (turn) turn();
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the test did not end";
                test.Terminate();
                clock_->advance(200);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        plat::pump_messages();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return front.received();
    }
    static bool said(const std::vector<fwtest::Received>& got, uint32_t message, const char* part = nullptr) {
        for (const auto& r : got)
            if (r.message == message && (!part || r.text.find(part) != std::string::npos)) return true;
        return false;
    }
};

// The pixels of an image against a surface's, colour bits only; the count
// of pixels that differ (all of them when the sizes differ).
size_t differing(const QImage& image, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (uint32_t(rgb.width()) != width || uint32_t(rgb.height()) != height) return size_t(width) * height + 1;
    size_t count = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(int(y)));
        for (uint32_t x = 0; x < width; ++x) count += ((line[x] ^ pixels[size_t(y) * width + x]) & 0xFFFFFF) != 0;
    }
    return count;
}

TEST_F(XvfbTestWindow, TheModeTestsWindowIsWhatTheServerShowsAndItsChecksumIsTheHeadlessOne) {
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);

    // Headless: no window host, the checksum of the surface is calibrated.
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "Yes"));
    auto got = run(*test, kDLModeUnattended);
    EXPECT_TRUE(said(got, WM_DL_STATUS_TTY, "Calibrating Mode : 1024x768x32"));
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "No"));
    errors_.DestroyRecords();

    // Under Xvfb the same surface gives the same checksum.
    SurfaceHost host;
    QMainWindow main;
    main.setWindowTitle("Velmoria");
    main.showNormal();
    const plat::Window frame = plat::create_window([](const plat::WindowMessage&) { return 0; });
    plat::set_window_class(frame, "VSL.Velmoria", "Velmoria");
    host.RegisterMainWindow(frame, &main);
    ASSERT_TRUE(plat::surfaces_shown());
    got = run(*test, kDLModeUnattended);
    EXPECT_TRUE(said(got, WM_DL_STATUS_TTY, "CORRECT CHECKSUM RETURNED"));
    EXPECT_TRUE(said(got, WM_DL_TEST_PASSED));

    // An operator at the screen: the window waits for the pass number; the
    // server's screen is the surface the test drew. Terminated, the window
    // closes without a verdict and the main window comes back.
    set_selected(test->GetOptionBox(kOptInteractive), 1);
    main.showMinimized();
    QImage screen;
    bool full = false, same = false, terminated = false;
    size_t left = 0;
    int looks = 0;
    std::chrono::steady_clock::time_point seen{};
    got = run(*test, kDLModeUnattended, [&] {
        const plat::Window w = plat::find_window(nullptr, "Screen Mode Test");
        QWidget* widget = w ? SurfaceHost::WidgetOf(w) : nullptr;
        if (terminated) {
            clock_->advance(200);  // the window's terminate poll
            return;
        }
        if (!widget || !widget->isVisible()) return;
        // The picture is drawn within moments of the window's showing.
        if (seen == std::chrono::steady_clock::time_point{}) seen = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - seen < std::chrono::milliseconds(300)) return;
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        if (!plat::surface_snapshot(w, &pixels, &width, &height)) return;
        full = widget->isFullScreen();
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        left = differing(screen, pixels, width, height);
        same = left == 0;
        // The server may not have painted the widget yet: look again.
        if (!same && ++looks < 200) return;
        screen.save(QString(VSL_PICTURE_DIR) + "/mode_test_xvfb.png");
        terminated = test->Terminate();
    });
    EXPECT_TRUE(full);
    EXPECT_TRUE(same) << left << " pixels of the screen differ from the surface";
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(said(got, WM_DL_TEST_ABORTED));
    EXPECT_FALSE(said(got, WM_DL_TEST_PASSED));
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(plat::surface_windows().empty());
    EXPECT_TRUE(main.isMaximized());
    plat::destroy_window(frame);
}


}  // namespace

// Qt's X11 platform opens the session bus, whose library keeps one block to
// the end; that is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vsltest::ServerProcess xvfb;
    std::string display;
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing && std::system("command -v Xvfb >/dev/null 2>&1") == 0) xvfb = vsltest::start_xvfb(&display);
    if (xvfb) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        g_display = true;
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
