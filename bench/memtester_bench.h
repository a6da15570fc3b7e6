// What the memory benchmarks share: the processors this program may use
// (thread or process i is pinned to the i-th), and memtester run as a
// program beside the module's code, one process per processor, each timed
// test by test from its own output.
#pragma once
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loop_bench.h"

extern char** environ;

namespace memtesterbench {

// The processors this program may use, in order.
inline const std::vector<int>& Processors() {
    static const std::vector<int> cpus = [] {
        std::vector<int> out;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
        if (out.empty()) out.push_back(0);
        return out;
    }();
    return cpus;
}

// Pins the calling thread to the i-th processor; the old set goes to *old.
inline void Pin(size_t i, cpu_set_t* old = nullptr) {
    if (old) sched_getaffinity(0, sizeof *old, old);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(Processors()[i % Processors().size()], &set);
    sched_setaffinity(0, sizeof set, &set);
}

// One memtester process: its argument vector, no shell. Every test line of
// its output ends when the test ends and starts where the previous one
// ended, so the time between two line ends is the test's; its progress
// shows "testing" once per iteration over the buffer.
struct Process {
    pid_t pid = -1;
    int fd = -1;
    std::string line, current;
    std::chrono::steady_clock::time_point lastEnd;
    std::map<std::string, double> seconds;
    std::map<std::string, int> iterations;
    bool failed = false;

    bool Start(const std::string& program, uint32_t megabytes, size_t slot, unsigned testMask) {
        int pipes[2];
        if (pipe(pipes) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        const std::string size = std::to_string(megabytes) + "M";
        char mask[32];
        std::snprintf(mask, sizeof mask, "MEMTESTER_TEST_MASK=0x%x", testMask);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "MEMTESTER_TEST_MASK=", 20) != 0) env.push_back(*e);
        env.push_back(mask);
        env.push_back(nullptr);
        std::vector<std::string> args = {program, size, "1"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child inherits the processor it is pinned to.
        cpu_set_t old;
        Pin(slot, &old);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
        sched_setaffinity(0, sizeof old, &old);
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        if (rc != 0) {
            close(pipes[0]);
            pid = -1;
            return false;
        }
        fd = pipes[0];
        lastEnd = std::chrono::steady_clock::now();
        return true;
    }
    // False at the end of its output.
    bool Read() {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        const auto now = std::chrono::steady_clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                // A test's name, then its progress on the same line.
                if (line.size() > 2 && line.rfind("  ", 0) == 0 && buffer[i] == ':' && current.empty()) {
                    current = line.substr(2, line.size() - 3);
                    while (!current.empty() && current.back() == ' ') current.pop_back();
                }
                if (!current.empty() && line.size() >= 7 && line.compare(line.size() - 7, 7, "testing") == 0)
                    ++iterations[current];
                continue;
            }
            if (!current.empty()) {
                seconds[current] += std::chrono::duration<double>(now - lastEnd).count();
                if (line.find("FAILURE") != std::string::npos) failed = true;
            }
            lastEnd = now;
            line.clear();
            current.clear();
        }
        return true;
    }
    int Wait() {
        if (fd >= 0) close(fd);
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct TestFigures {
    double verifiedPerSecond = 0;  // over all processes
    int iterations = 0;            // of one process
};

struct Result {
    double wall = 0;  // seconds from the first start to the last end
    bool ok = false;  // every process started, passed and finished
    std::map<std::string, TestFigures> tests;
};

// `processes` memtester processes of `megabytes` each, 1 loop, the tests of
// `testMask`, side by side; process i on the i-th processor.
inline Result Run(const std::string& program, size_t processes, uint32_t megabytes, unsigned testMask) {
    Result result;
    std::vector<Process> all(processes);
    const auto start = std::chrono::steady_clock::now();
    std::vector<bool> done(all.size(), false);
    size_t open = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].Start(program, megabytes, i, testMask)) ++open;
        else done[i] = true;
    }
    const bool allStarted = open == all.size();
    if (!allStarted) std::printf("memtester could not be started %zu time(s)\n", all.size() - open);
    std::vector<pollfd> fds(all.size());
    while (open) {
        for (size_t i = 0; i < all.size(); ++i) fds[i] = {done[i] ? -1 : all[i].fd, POLLIN, 0};
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (size_t i = 0; i < all.size(); ++i)
            if (!done[i] && fds[i].revents && !all[i].Read()) {
                done[i] = true;
                --open;
            }
    }
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ok = allStarted;
    for (Process& p : all) result.ok = p.pid > 0 && p.Wait() == 0 && !p.failed && result.ok;
    const double bytes = double(megabytes) * (1u << 20);
    for (Process& p : all)
        for (const auto& [name, s] : p.seconds) {
            // A test without progress (random value) compares its buffer once.
            const int n = p.iterations.count(name) ? p.iterations.at(name) : 1;
            if (s > 0) result.tests[name].verifiedPerSecond += bytes * n / s;
            result.tests[name].iterations = n;
        }
    return result;
}

}  // namespace memtesterbench
