#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "headless_host.h"
#include "platform/modules.h"
#include "qt_host.h"
#include "qt_message_loop.h"
#include "run_host.h"
#include "session_status.h"
#include "startup.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A display to show the window on, or a Qt platform chosen for it.
bool window_wanted() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!env(name).empty()) return true;
    return false;
}

// The X server of $DISPLAY accepts us, asked through the library Qt's own X
// platform uses; without that library Qt could not reach it either.
bool x_display_reachable() {
    if (env("DISPLAY").empty()) return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    using ConnectFn = void* (*)(const char*, int*);
    using HasErrorFn = int (*)(void*);
    using DisconnectFn = void (*)(void*);
    auto connect = reinterpret_cast<ConnectFn>(dlsym(xcb, "xcb_connect"));
    auto has_error = reinterpret_cast<HasErrorFn>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<DisconnectFn>(dlsym(xcb, "xcb_disconnect"));
    bool reached = false;
    if (connect && has_error && disconnect) {
        void* connection = connect(nullptr, nullptr);
        reached = connection && has_error(connection) == 0;
        if (connection) disconnect(connection);
    }
    dlclose(xcb);
    return reached;
}

// The compositor's socket of $WAYLAND_DISPLAY takes a connection.
bool wayland_display_reachable() {
    std::string name = env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    const std::string path = name[0] == '/' ? name : env("XDG_RUNTIME_DIR") + "/" + name;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

// Qt ends the process when its platform cannot reach the display, so the
// display is tried first; a platform without a display is taken as it is.
// Empty when the window can be shown, else why not.
std::string display_problem() {
    std::string platform = env("QT_QPA_PLATFORM");
    platform = platform.substr(0, platform.find(';'));
    if (platform.empty() || platform == "xcb") {
        if (x_display_reachable()) return {};
        return env("DISPLAY").empty() ? "no X display is set (DISPLAY)"
                                      : "the X display \"" + env("DISPLAY") + "\" (DISPLAY) cannot be reached";
    }
    if (platform.rfind("wayland", 0) == 0) {
        if (wayland_display_reachable()) return {};
        return "the Wayland display \"" + env("WAYLAND_DISPLAY") + "\" (WAYLAND_DISPLAY) cannot be reached";
    }
    return {};
}

int run_headless(int argc, char** argv) {
    HeadlessHost host;
    return ExitStatus(OwlMain(argc, argv, host));
}

}  // namespace

int main(int argc, char** argv) {
    plat::module_register_image("VSLDIAG.EXE");
    fe::InstallCancelSignals();
    if (!window_wanted()) return run_headless(argc, argv);
    if (const std::string problem = display_problem(); !problem.empty()) {
        std::fprintf(stderr, "vsldiag: %s; running without a window\n", problem.c_str());
        return run_headless(argc, argv);
    }
    // Qt sees the program's name only: the command line is the front end's.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    int32_t code = 0;
    {
        QtMessageBinding binding;
        QtHost host;
        code = OwlMain(argc, argv, host);
    }
    return ExitStatus(code);
}
