// The full keyboard test's window under a real X server: Xvfb shows it
// through the Qt window host, keys typed with xdotool reach it as set-1
// scan codes and are counted, a click with xdotool lands on its PASS or
// FAIL area, and a picture of the layout is kept. Skipped where Xvfb or
// xdotool is missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "full_keyboard_test.h"
#include "input_launch.h"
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
    auto* test = find_test<FullKeyboardTest>("Keyboard");
    ASSERT_TRUE(test);
    SurfaceHost host;
    fwtest::FrontEndDouble front;

    DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, test->GetTestId());
    request.window = front.window();
    request.recordNumber = 3;
    request.errorList = errors_.RequestHandle();
    DLReply reply = fwtest::make_reply();
    ASSERT_TRUE(test->Launch(&request, &reply));
    const plat::Handle thread = fwtest::read_block(reply.threadData).threadHandle;

    std::atomic<bool> ended{false}, pictureWanted{false}, pictureTaken{false};
    std::atomic<plat::Window> shown{0};
    std::string failure;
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
        const plat::Rect r = test->KeyRect(test->GetKeyCount() - 2);
        run("xdotool mousemove --sync " + std::to_string(r.left + 10) + " " + std::to_string(r.top + 10) + " click 1");
    });
    while (plat::wait_for(thread, 0) != plat::kWaitObject0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        plat::pump_messages();
        if (pictureWanted && !pictureTaken) {
            // Each key's repaint has reached the widget once its count is up.
            bool counted = false;
            for (size_t i = 0; i < test->GetKeyCount(); ++i)
                if (std::strcmp(test->GetKey(i).label, "Enter") == 0 && test->GetKey(i).extended)
                    counted = test->GetKey(i).pressCount != 0;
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

// Starts Xvfb on a free display; its process id, or 0.
pid_t start_xvfb(std::string* display) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    const ssize_t n = pid > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
    ::close(fds[0]);
    if (n <= 0) {
        if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
        return 0;
    }
    *display = ":" + std::string(buf, std::strcspn(buf, "\n"));
    // The server is ready when its socket takes a connection; one that never
    // does (killed, or its socket taken away) leaves the test skipped.
    const std::string socket_path = "/tmp/.X11-unix/X" + display->substr(1);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
        const bool reached = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (s >= 0) ::close(s);
        if (reached) return pid;
        ::usleep(100 * 1000);
    }
    std::fprintf(stderr, "Xvfb on %s takes no connection\n", display->c_str());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 0;
}

}  // namespace

// Qt's X11 platform opens the session bus, whose library keeps one block to
// the end; that is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = 0;
    std::string display;
    // Listing the cases (CTest's discovery at build time) needs no server.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing && on_path("Xvfb") && on_path("xdotool")) xvfb = start_xvfb(&display);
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
    if (xvfb) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return result;
}
