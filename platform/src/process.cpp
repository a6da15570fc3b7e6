#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/paths.h"

extern char** environ;

namespace plat {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "C:\x", "x\y" and "\x" are the system's own names; "/x" and "x" are not.
bool is_windows_style(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

uint32_t error_of(int err) {
    switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM: return kErrAccessDenied;
    case ENOMEM: return kErrNotEnoughMemory;
    default: return kErrInvalidParameter;
    }
}

// The child starts with default signal handling and nothing blocked,
// whatever this process has set up for itself; with own_group it leads a
// process group of its own.
void spawn_attributes(posix_spawnattr_t& attr, bool own_group) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
}

}  // namespace

std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) return args;

    // The program name: quotes toggle, backslashes are plain characters.
    std::string arg;
    bool in_quotes = false;
    for (; i < n && (in_quotes || !is_blank(line[i])); ++i) {
        if (line[i] == '"') in_quotes = !in_quotes;
        else arg.push_back(line[i]);
    }
    in_quotes = false;
    bool started = true;  // the program name counts even when empty
    for (;;) {
        if (i == n || (!in_quotes && is_blank(line[i]))) {
            if (started) args.push_back(std::move(arg));
            arg.clear();
            started = false;
            while (i < n && is_blank(line[i])) ++i;
            if (i == n) break;
            continue;
        }
        started = true;
        if (line[i] == '\\') {
            size_t run = 0;
            while (i < n && line[i] == '\\') ++run, ++i;
            if (i < n && line[i] == '"') {
                arg.append(run / 2, '\\');
                if (run % 2) {
                    arg.push_back('"');
                    ++i;
                }  // an even run leaves the quote to toggle below
            } else {
                arg.append(run, '\\');
            }
            continue;
        }
        if (line[i] == '"') {
            in_quotes = !in_quotes;
            ++i;
            continue;
        }
        arg.push_back(line[i++]);
    }
    return args;
}

bool run_program(const std::vector<std::string>& argv, uint32_t* exit_code) {
    if (argv.empty() || argv[0].empty()) {
        set_last_error(kErrInvalidParameter);
        return false;
    }
    std::string program = is_windows_style(argv[0]) ? map_path(argv[0]) : argv[0];
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    args.push_back(program.data());
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    spawn_attributes(attr, false);

    pid_t pid = 0;
    int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        set_last_error(error_of(err));
        return false;
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored): the start still counts.
            if (exit_code) *exit_code = 0;
            return true;
        }
    }
    uint32_t code = 0;
    if (WIFEXITED(status)) code = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) code = 128u + static_cast<uint32_t>(WTERMSIG(status));
    if (exit_code) *exit_code = code;
    return true;
}

RunLimited run_program_limited(const std::vector<std::string>& argv, unsigned steps, uint32_t step_ms,
                               uint32_t* exit_code) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        set_last_error(kErrInvalidParameter);
        return RunLimited::not_started;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child leads a group of its own, so an overrun ends whatever it
    // started too.
    posix_spawnattr_t attr;
    spawn_attributes(attr, true);
    pid_t pid = 0;
    int err = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        set_last_error(error_of(err));
        return RunLimited::not_started;
    }

    auto ended = [&](int options, uint32_t* code) {
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid, &status, options)) < 0 && errno == EINTR) {
        }
        if (r == 0) return false;
        uint32_t c = 0;
        if (r > 0 && WIFEXITED(status)) c = static_cast<uint32_t>(WEXITSTATUS(status));
        else if (r > 0 && WIFSIGNALED(status)) c = 128u + static_cast<uint32_t>(WTERMSIG(status));
        if (code) *code = c;
        return true;  // ended, or reaped by someone else
    };
    for (unsigned step = 0; step < steps; ++step) {
        clock().sleep(step_ms);
        if (ended(WNOHANG, exit_code)) return RunLimited::ended;
    }
    // Before the reap, so the group's id cannot belong to anyone else yet.
    kill(-pid, SIGKILL);
    ended(0, nullptr);
    return RunLimited::overran;
}

}  // namespace plat
