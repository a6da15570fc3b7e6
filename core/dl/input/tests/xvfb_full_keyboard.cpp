// Input test windows under a real X server: Xvfb shows them through the Qt
// window host. Keys typed with xdotool reach the full keyboard test as
// set-1 scan codes and are counted, a click lands on its PASS or FAIL area,
// and a picture of the layout is kept; pointer moves and clicks pass the
// mouse lines and pointer tests, with a picture of the targets. Skipped
// where Xvfb or xdotool is missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "input_full_keyboard.h"
#include "input_launch.h"
#include "input_mouse_lines.h"
#include "input_mouse_pointer.h"
#include "platform/input.h"
#include "xvfb_server.h"
// Qt's keywords after our headers, which use its words as names.
#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "surface_windows.h"

namespace {

using namespace inputtest;

bool g_display = false;

bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The output of a fixed command line.
std::string output_of(const char* command) {
    std::string out;
    if (FILE* p = ::popen(command, "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class XvfbKeyboard : public LaunchFixture {
protected:
    void SetUp() override {
        if (!g_display) GTEST_SKIP() << "Xvfb or xdotool is not installed, or Xvfb takes no connection";
        LaunchFixture::SetUp();
        use_machine("reference");
        identify();
        plat::set_clock(nullptr);  // the window's timer runs in real time
    }
};

TEST_F(XvfbKeyboard, TypedKeysReachTheWindowAndAreCounted) {
    auto* test = find_test<FullKeyboardTest>("Keyboard 1");
    ASSERT_TRUE(test);
    SurfaceHost host;
    fwtest::FrontEndDouble front;

    DLReply reply;
    ASSERT_TRUE(fwtest::launch_to(test, front, errors_.RequestHandle(), reply));
    const plat::Handle thread = fwtest::read_block(reply.threadData).threadHandle;

    std::atomic<bool> ended{false}, pictureWanted{false}, pictureTaken{false}, failFound{false};
    std::atomic<plat::Window> shown{0};
    std::string failure;
    // The FAIL area, read on this thread once the window is up. The player
    // reaches the test's thread only through the X server, which the thread
    // sanitizer cannot see; the click's message goes from here through the
    // platform's queue, so this read comes before the test tears its key
    // rectangles down.
    plat::Rect failArea{};
    std::thread player([&] {
        const plat::Window dialog = await_window("Keyboard Parameters", ended);
        if (!dialog) return;
        plat::post_message(dialog, kWmCommand, KeyboardParametersDialog::kOk, 0);
        const plat::Window w = await_window("Full Keyboard Test", ended);
        if (!w) return;
        shown = w;
        const std::string id = output_of("xdotool search --sync --onlyvisible --name '^Full Keyboard Test$' | head -1");
        if (id.empty()) {
            failure = "the window never showed on the X server";
            return;
        }
        const std::string xid = id.substr(0, id.find('\n'));
        run("xdotool windowfocus --sync " + xid);
        run("xdotool key --delay 20 a s F1 Escape Tab Shift_L Control_R Up KP_Enter");
        pictureWanted = true;
        for (int i = 0; i < 500 && !pictureTaken; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // FAIL, clicked on the screen.
        while (!failFound && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run("xdotool mousemove --sync " + std::to_string(failArea.left + 10) + " " + std::to_string(failArea.top + 10) +
            " click 1");
    });
    while (plat::wait_for(thread, 0) != plat::kWaitObject0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        plat::pump_messages();
        if (shown && !failFound) {
            failArea = test->KeyRect(test->GetKeyCount() - 2);
            failFound = true;
        }
        if (pictureWanted && !pictureTaken) {
            // Each key's repaint has reached the widget once its count is up.
            bool counted = false;
            for (size_t i = 0; i < test->GetKeyCount(); ++i)
                if (std::strcmp(test->GetKey(i).label, "Enter") == 0 && test->GetKey(i).extended)
                    counted = test->PressCount(i) != 0;
            if (counted) {
                for (int i = 0; i < 30; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                if (QWidget* widget = SurfaceHost::WidgetOf(shown))
                    widget->grab().save(QString(VSL_PICTURE_DIR) + "/full_keyboard_xvfb.png");
                pictureTaken = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ended = true;
    player.join();
    plat::pump_messages();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(pictureTaken) << "the keys were not counted";

    auto count = [&](const char* label, uint32_t extended) {
        for (size_t i = 0; i < test->GetKeyCount(); ++i)
            if (std::strcmp(test->GetKey(i).label, label) == 0 && test->GetKey(i).extended == extended)
                return test->GetKey(i).pressCount;
        return 99u;
    };
    EXPECT_EQ(count("A", 0), 2u);
    EXPECT_EQ(count("S", 0), 2u);
    EXPECT_EQ(count("F1", 0), 2u);
    EXPECT_EQ(count("Esc", 0), 2u);
    EXPECT_EQ(count("Tab", 0), 2u);
    EXPECT_EQ(count("Shift", 0), 1u);  // its release only
    // xdotool may press a modifier of its own along with a modifier key.
    EXPECT_GE(count("Ctrl", 1), 2u);
    EXPECT_EQ(count("Up", 1), 2u);
    EXPECT_EQ(count("Enter", 1), 2u);
    EXPECT_EQ(count("Enter", 0), 0u);
    EXPECT_EQ(count("D", 0), 0u);
    // FAIL was clicked: Key Failure, naming a key never pressed.
    EXPECT_TRUE(front.of(WM_DL_TEST_PASSED).empty());
    ASSERT_EQ(errors_.Count(), 1u);
    EXPECT_EQ(errors_.At(0)->GetCodePart3(), kErrKeyFailure);
}

// Runs the test with the host's event loop beside it while the player acts;
// true when it passed.
bool RunShown(DiagnosticTest& test, fwtest::FrontEndDouble& front, ZVXErrorEventList& errors,
              const std::function<void(const std::atomic<bool>&)>& play, const std::function<void()>& idle = nullptr) {
    DLReply reply;
    if (!fwtest::launch_to(&test, front, errors.RequestHandle(), reply)) return false;
    const plat::Handle thread = fwtest::read_block(reply.threadData).threadHandle;
    std::atomic<bool> ended{false};
    std::thread player([&] { play(ended); });
    while (plat::wait_for(thread, 0) != plat::kWaitObject0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        plat::pump_messages();
        if (idle) idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ended = true;
    player.join();
    plat::pump_messages();
    return !front.of(WM_DL_TEST_PASSED).empty();
}

std::string xid_of(const char* title) {
    const std::string id = output_of((std::string("xdotool search --sync --onlyvisible --name '^") + title + "$' | head -1").c_str());
    return id.substr(0, id.find('\n'));
}

TEST_F(XvfbKeyboard, PointerMovesAndClicksPassTheMouseLinesAndPointerTests) {
    auto* lines = find_test<MouseLinesTest>("Mouse 1");
    auto* pointer = find_test<MousePointerTest>("Mouse 1");
    ASSERT_TRUE(lines && pointer);
    SurfaceHost host;
    std::string failure;
    {
        fwtest::FrontEndDouble front;
        EXPECT_TRUE(RunShown(*lines, front, errors_, [&](const std::atomic<bool>& ended) {
            if (!await_window("Mouse Lines Test", ended)) return;
            if (xid_of("Mouse Lines Test").empty()) {
                failure = "the lines window never showed on the X server";
                return;
            }
            run("xdotool mousemove --sync 200 200 mousemove --sync 400 300 click 1");
        })) << failure;
        EXPECT_EQ(errors_.Count(), 0u);
    }
    {
        set_spin(pointer->GetRetries(), 0);
        fwtest::FrontEndDouble front;
        std::atomic<bool> clicked{false}, pictureTaken{false};
        std::atomic<int32_t> cursorX{-1}, cursorY{-1};
        std::atomic<plat::Window> shown{0};
        const bool passed = RunShown(
            *pointer, front, errors_,
            [&](const std::atomic<bool>& ended) {
                const plat::Window w = await_window("Mouse Pointer Test", ended);
                if (!w) return;
                while (!pointer->WindowReady() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                shown = w;
                if (xid_of("Mouse Pointer Test").empty()) {
                    failure = "the pointer window never showed on the X server";
                    return;
                }
                auto centre = [&](int32_t i) {
                    const plat::Rect r = pointer->TargetRect(i);
                    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
                };
                run("xdotool mousemove --sync " + centre(0));
                int32_t x = 0, y = 0;
                if (plat::get_cursor_pos(&x, &y)) cursorX = x, cursorY = y;
                run("xdotool click --repeat 2 --delay 250 1");
                // The picture while the window is up, before the last clicks end it.
                clicked = true;
                for (int i = 0; i < 500 && !pictureTaken; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                run("xdotool mousemove --sync " + centre(1) + " click --repeat 2 --delay 250 3");
            },
            [&] {
                if (clicked && !pictureTaken) {
                    for (int i = 0; i < 20; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    }
                    if (QWidget* widget = SurfaceHost::WidgetOf(shown))
                        widget->grab().save(QString(VSL_PICTURE_DIR) + "/mouse_pointer_xvfb.png");
                    pictureTaken = true;
                }
            });
        ASSERT_TRUE(failure.empty()) << failure;
        EXPECT_TRUE(passed);
        EXPECT_TRUE(pictureTaken);
        EXPECT_EQ(errors_.Count(), 0u);
        // The cursor position is the X server's pointer.
        const plat::Rect r = pointer->TargetRect(0);
        EXPECT_EQ(cursorX, (r.left + r.right) / 2);
        EXPECT_EQ(cursorY, (r.top + r.bottom) / 2);
    }
}

}  // namespace

// Qt's X11 platform opens the session bus, whose library keeps one block to
// the end; that is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vsltest::ServerProcess xvfb;
    std::string display;
    // Listing the cases (CTest's discovery at build time) needs no server.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing && on_path("Xvfb") && on_path("xdotool")) xvfb = vsltest::start_xvfb(&display);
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
