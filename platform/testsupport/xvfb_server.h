// An X server for the window tests: Xvfb on a display of its own, ended with
// the test program however that ends (server_process.h).
#pragma once
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "server_process.h"

namespace vsltest {

// Starts Xvfb on a free display; an empty server when it takes no
// connection. The display is one of our choosing: a server that picks its
// own number tries the numbers in use on its way, and one it loses the lock
// of can take the socket of the server that holds it (two test programs
// starting at once). A lock whose server is gone (killed with its test
// program) counts as free: Xvfb takes such a number over.
inline ServerProcess start_xvfb(std::string* display) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = 100 + int((unsigned(::getpid()) + unsigned(attempt) * 37u) % 800u);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (::access(lock.c_str(), F_OK) == 0) {
            pid_t holder = 0;
            std::ifstream(lock) >> holder;
            if (holder <= 0 || ::kill(holder, 0) == 0 || errno != ESRCH) continue;
        }
        const std::string name = ":" + std::to_string(number);
        ServerProcess server({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!server) break;
        // Ready when its socket takes a connection; gone when another
        // server holds the number.
        const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int wait = 0; wait < 100 && !server.Exited(); ++wait) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
            const bool reached = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (s >= 0) ::close(s);
            if (reached) {
                *display = name;
                return server;
            }
            ::usleep(50 * 1000);
        }
    }
    std::fprintf(stderr, "Xvfb takes no connection\n");
    return {};
}

}  // namespace vsltest
