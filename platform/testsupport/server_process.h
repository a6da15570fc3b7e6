// A server a test starts (an X server, a helper program) that ends with the
// test however the test ends: the owner's destructor ends the server's
// process group; a test program that dies without destructors (a sanitizer's
// abort, a signal, CTest's time-out) takes the server along by the kernel's
// parent-death signal. The server holds none of the test's descriptors, so
// no pipe the test runner reads stays open behind a dead test.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace vsltest {

class ServerProcess {
public:
    ServerProcess() = default;
    // Starts argv[0] (looked up on PATH) with the arguments, its standard
    // streams on /dev/null, leading a process group of its own; returns once
    // the program runs (an empty server when it could not be started). The
    // kernel's parent-death signal follows the thread that forks: start
    // servers from a thread that lives as long as the test (its main thread).
    explicit ServerProcess(const std::vector<std::string>& argv) {
        if (argv.empty()) return;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Closed by the exec, so its end says the program runs; a start that
        // fails writes its errno first.
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0) return;
        const pid_t owner = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const auto fail = [&] {
                const int error = errno;
                (void)!::write(started[1], &error, sizeof error);
                ::_exit(127);
            };
            ::setpgid(0, 0);
            // The owner may have died before the signal was asked for.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != owner) fail();
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0) fail();
            for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
            ::execvp(args[0], args.data());
            fail();
        }
        ::close(started[1]);
        if (pid < 0) {
            ::close(started[0]);
            return;
        }
        // Both sides set the group, so a kill from here never finds it unset.
        ::setpgid(pid, pid);
        int error = 0;
        ssize_t n;
        while ((n = ::read(started[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        ::close(started[0]);
        if (n != 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        pid_ = pid;
    }
    ServerProcess(ServerProcess&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    ServerProcess& operator=(ServerProcess&& other) noexcept {
        if (this != &other) {
            Stop();
            pid_ = std::exchange(other.pid_, 0);
        }
        return *this;
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    pid_t pid() const { return pid_; }
    explicit operator bool() const { return pid_ > 0; }

    // True once the server has ended by itself (what it left is then ended
    // and the server reaped).
    bool Exited() {
        if (pid_ <= 0) return true;
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid_) return false;
        Stop();
        return true;
    }

    // Asks the group to end (a server tidies up on SIGTERM: its lock files,
    // its sockets), and after a second kills what is left of it. The leader
    // is reaped last: until then no other process can take the group's id.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        siginfo_t info{};
        for (int i = 0; i < 100; ++i) {
            info.si_pid = 0;
            if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid_) break;
            ::usleep(10 * 1000);
        }
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

}  // namespace vsltest
