// An X server for the window tests: Xvfb on a display of its own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace vsltest {

// Starts Xvfb on a free display; its process id, or 0. The display is one
// of our choosing: a server that picks its own number tries the numbers in
// use on its way, and one it loses the lock of can take the socket of the
// server that holds it (two test programs starting at once).
inline pid_t start_xvfb(std::string* display) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = 100 + int((unsigned(::getpid()) + unsigned(attempt) * 37u) % 800u);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (::access(lock.c_str(), F_OK) == 0) continue;
        const std::string name = ":" + std::to_string(number);
        const pid_t pid = ::fork();
        if (pid < 0) return 0;
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when its socket takes a connection; gone when another
        // server holds the number.
        const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
        bool exited = false;
        for (int wait = 0; wait < 100 && !exited; ++wait) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                exited = true;
                break;
            }
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
            const bool reached = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (s >= 0) ::close(s);
            if (reached) {
                *display = name;
                return pid;
            }
            ::usleep(50 * 1000);
        }
        if (!exited) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::fprintf(stderr, "Xvfb takes no connection\n");
    return 0;
}

}  // namespace vsltest
