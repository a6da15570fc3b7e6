#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fe_command_line.h"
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

// Qt's plugin of a platform ("xcb" is libqxcb.so), in the folders Qt looks
// in: its own, QT_QPA_PLATFORM_PLUGIN_PATH and QT_PLUGIN_PATH.
bool platform_plugin_installed(const std::string& platform) {
    std::vector<std::string> folders;
    if (!env("QT_QPA_PLATFORM_PLUGIN_PATH").empty()) folders.push_back(env("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const std::string& list : {env("QT_PLUGIN_PATH"), QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()}) {
        for (size_t at = 0; at <= list.size();) {
            const size_t end = std::min(list.find(':', at), list.size());
            if (end > at) folders.push_back(list.substr(at, end - at) + "/platforms");
            at = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (std::filesystem::exists(folder + "/libq" + platform + ".so", ec)) return true;
    }
    return false;
}

// Why one platform of QT_QPA_PLATFORM's list cannot show the window; empty
// when it can. Qt ends the process when its platform is missing or cannot
// reach its display, so both are tried first.
std::string platform_problem(const std::string& platform) {
    const std::string plugin = platform.empty() ? "xcb" : platform;
    if (!platform_plugin_installed(plugin))
        return "the window platform \"" + plugin + "\" (QT_QPA_PLATFORM) is not installed";
    if (plugin == "xcb") {
        if (x_display_reachable()) return {};
        return env("DISPLAY").empty() ? "no X display is set (DISPLAY)"
                                      : "the X display \"" + env("DISPLAY") + "\" (DISPLAY) cannot be reached";
    }
    if (plugin.rfind("wayland", 0) == 0) {
        if (wayland_display_reachable()) return {};
        return "the Wayland display \"" + env("WAYLAND_DISPLAY") + "\" (WAYLAND_DISPLAY) cannot be reached";
    }
    return {};
}

// Empty when the window can be shown, else why not: Qt takes the first
// platform of the list that starts, so the window can be shown when any can.
std::string display_problem() {
    const std::string list = env("QT_QPA_PLATFORM");
    std::string first;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(';', at), list.size());
        std::string platform = list.substr(at, end - at);
        platform = platform.substr(0, platform.find(':'));  // "xcb:option" names xcb
        const std::string problem = platform_problem(platform);
        if (problem.empty()) return {};
        if (first.empty()) first = problem;
        at = end + 1;
    }
    return first;
}

QtMessageHandler g_qt_messages = nullptr;

// Qt says at every start outside a login session that it picks a runtime
// folder of its own; the program needs none (its lock files have theirs), so
// that line is left out and every other goes on as Qt would print it.
void quiet_runtime_folder(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_qt_messages) g_qt_messages(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

int run_headless(int argc, char** argv) {
    HeadlessHost host;
    return ExitStatus(OwlMain(argc, argv, host));
}

}  // namespace

int main(int argc, char** argv) {
    plat::module_register_image("VSLDIAG.EXE");
    fe::InstallCancelSignals();
    // Help is printed, whatever display there is: nobody asked for a window.
    if (!window_wanted() || fe::HelpRequested(argc, argv, nullptr)) return run_headless(argc, argv);
    if (const std::string problem = display_problem(); !problem.empty()) {
        std::fprintf(stderr, "vsldiag: %s; running without a window\n", problem.c_str());
        return run_headless(argc, argv);
    }
    g_qt_messages = qInstallMessageHandler(quiet_runtime_folder);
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
