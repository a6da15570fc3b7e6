// Throughput of the memory block kernels on warm, locked memory, beside
// memtester on the same locked size and thread count.
//
// Kernel/<name>/threads:n  the kernel with its fixed waits switched off (a
//                          hook of this program only), bytes verified per second
// Conformant/<name>        one whole kernel call with the real 4 ms waits
// Stream/threads:n         a plain streaming write then read of the same
//                          memory, the bandwidth the kernels are compared with
// then memtester (when installed) on the same memory size, one process per
// thread, its matched tests only, and a table of all figures side by side.
//
// BENCH_MEM_MB (default 64) is the locked size in all, BENCH_THREADS
// (default 1) the threads; every thread tests a block of its own.
// Run: scripts/bench, or build/bin/bench_mem_kernels
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "block_kernels.h"

extern char** environ;

namespace {

uint32_t g_totalMB = 64;
uint32_t g_threads = 1;
uint32_t g_blockBytes = 64u << 20;  // per thread
constexpr uint32_t kPhysicalStart = 0x1000000;  // above the untested 4 MB
constexpr uint16_t kSeed = 0x1D2F;

struct NoCapture final : memk::TrapCapture {
    void Arm() override {}
    uint32_t ReadCaptured() override { return 0; }
};

struct NoPorts final : memk::PortIo {
    uint8_t InByte(uint16_t) override { return 0; }
    void OutByte(uint16_t, uint8_t) override {}
};

// Waits off: the benchmark's own hook, not a setting of the module.
struct FastServices final : memk::KernelServices {
    alignas(64) uint32_t buffer[memk::kPageWords] = {};
    void Delay(uint32_t) override {}
    void DisableHeartbeat() override {}
    void EnableHeartbeat() override {}
    uint32_t RandomRepeatCount() override { return 0; }
    uint32_t ClockSeededRandom() override { return 0; }
    uint32_t* AllocPageBuffer() override { return buffer; }
    void FreePageBuffer(uint32_t*) override {}
};

struct ConformantServices final : memk::StandardKernelServices {
    void DisableHeartbeat() override {}
    void EnableHeartbeat() override {}
};

// An additive lagged-Fibonacci generator (lags 24 and 55), the cost of the
// module's pattern generator.
struct LaggedFibonacci {
    uint32_t state[55];
    int k = 23, j = 54;
    void Seed(uint16_t seed) {
        uint32_t x = 0x9E3779B9u ^ seed;
        for (uint32_t& s : state) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = x;
        }
        k = 23;
        j = 54;
    }
    uint32_t Next() {
        uint32_t r = state[k] + state[j];
        state[j] = r;
        k = k ? k - 1 : 54;
        j = j ? j - 1 : 54;
        return r;
    }
};

// Locked, touched memory for one thread.
struct Block {
    uint32_t* words;
    Block() {
        void* p = mmap(nullptr, g_blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        words = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
        if (words) {
            mlock(words, g_blockBytes);  // best effort: the limit may refuse it
            std::memset(words, 0, g_blockBytes);
        }
    }
    ~Block() {
        if (words) munmap(words, g_blockBytes);
    }
};

enum Kind { kAddress, kMarch, kNoise, kRandAddr, kRandDat, kRwc, kWalk, kDrain, kRwcBuffered };
const char* const kNames[] = {"Address", "March", "Noise", "RandAddr", "RandDat",
                              "Rwc",     "Walk",  "Drain", "RwcBuffered"};

int RunKernel(Kind kind, memk::KernelContext& ctx, LaggedFibonacci& rng, uint32_t* words) {
    uint32_t start = kPhysicalStart, fail = 0;
    uint16_t code = 0;
    switch (kind) {
    case kAddress: return memk::DoAddressTest(ctx, &start, words, g_blockBytes, &fail, &code);
    case kMarch: return memk::DoMarchTest(ctx, &start, words, g_blockBytes, &fail, &code);
    case kNoise: return memk::DoNoiseTest(ctx, &start, words, g_blockBytes, &fail, &code);
    case kRandAddr: return memk::DoRandAddrTest(ctx, rng, &start, words, g_blockBytes, &fail, &code, kSeed);
    case kRandDat: return memk::DoRandDatPatTest(ctx, rng, &start, words, g_blockBytes, &fail, &code, kSeed);
    case kRwc:
    case kRwcBuffered: return memk::DoRWCTest(ctx, &start, words, g_blockBytes, &fail, &code, 0x55555555);
    case kWalk: return memk::DoWalkTest(ctx, &start, words, g_blockBytes, &fail, &code);
    case kDrain: return memk::DoDrainTest(ctx, &start, words, g_blockBytes, &fail, &code);
    }
    return 0;
}

template <class Services>
void Kernel(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    state.SetLabel(kNames[kind]);
    Block block;
    if (!block.words) {
        state.SkipWithError("no memory");
        return;
    }
    NoCapture capture;
    NoPorts ports;
    Services services;
    uint32_t expected = 0, actual = 0;
    memk::KernelContext ctx{memk::KernelFields{&expected, &actual}, capture, ports, services};
    ctx.fields.BufferedWrites = kind == kRwcBuffered;
    LaggedFibonacci rng;
    for (auto _ : state) {
        if (!RunKernel(kind, ctx, rng, block.words)) {
            state.SkipWithError("the kernel failed on good memory");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_blockBytes);
}

// A write pass and a read pass over the block: the streaming bandwidth.
void Stream(benchmark::State& state) {
    Block block;
    if (!block.words) {
        state.SkipWithError("no memory");
        return;
    }
    uint32_t word = 0;
    for (auto _ : state) {
        ++word;
        for (uint32_t i = 0; i < g_blockBytes / 4; ++i) block.words[i] = word;
        benchmark::ClobberMemory();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < g_blockBytes / 4; ++i) sum += block.words[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_blockBytes);
}

// --- memtester, run as a program beside the kernels ---------------------------

// The kernels and memtester's tests that write and check the same kind of
// pattern, with each test's bit of memtester's test mask (its address test
// always runs).
struct Match {
    Kind kind;
    const char* tests[2];
};
const Match kMatches[] = {
    {kAddress, {"Stuck Address", nullptr}},       // always
    {kMarch, {"Solid Bits", nullptr}},            // bit 8
    {kRandDat, {"Random Value", nullptr}},        // bit 0
    {kRwc, {"Checkerboard", nullptr}},            // bit 10
    {kWalk, {"Walking Ones", "Walking Zeroes"}},  // bits 13, 14
};
constexpr unsigned kMemtesterMask = 1u << 0 | 1u << 8 | 1u << 10 | 1u << 13 | 1u << 14;

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin:/usr/sbin:/sbin";
    dirs += ":/usr/sbin:/sbin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = dirs.find(':', at);
        const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// One memtester process: its argument vector, no shell. Every test line of
// its output ends when the test ends and starts where the previous line
// ended, so the time between two line ends is the test's.
struct MemtesterProcess {
    pid_t pid = -1;
    int fd = -1;
    std::string line;
    std::chrono::steady_clock::time_point lastEnd;
    std::map<std::string, double> seconds;
    bool failed = false;

    bool Start(const std::string& program, uint32_t megabytes) {
        int pipes[2];
        if (pipe(pipes) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        const std::string size = std::to_string(megabytes) + "M";
        char mask[32];
        std::snprintf(mask, sizeof mask, "MEMTESTER_TEST_MASK=0x%x", kMemtesterMask);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "MEMTESTER_TEST_MASK=", 20) != 0) env.push_back(*e);
        env.push_back(mask);
        env.push_back(nullptr);
        std::vector<std::string> args = {program, size, "1"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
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
                continue;
            }
            const size_t colon = line.find(':');
            if (line.rfind("  ", 0) == 0 && colon != std::string::npos) {
                std::string name = line.substr(2, colon - 2);
                while (!name.empty() && name.back() == ' ') name.pop_back();
                seconds[name] += std::chrono::duration<double>(now - lastEnd).count();
                if (line.find("FAILURE") != std::string::npos) failed = true;
            }
            lastEnd = now;
            line.clear();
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

// Bytes verified per second of each memtester test over all processes; empty
// when memtester is absent or did not run.
std::map<std::string, double> RunMemtester(const std::string& program, double* wall) {
    std::map<std::string, double> rate;
    std::vector<MemtesterProcess> processes(g_threads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<bool> done(processes.size(), false);
    size_t open = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (processes[i].Start(program, g_blockBytes >> 20)) ++open;
        else done[i] = true;
    }
    const bool allStarted = open == processes.size();
    if (!allStarted) std::printf("memtester could not be started %zu time(s)\n", processes.size() - open);
    std::vector<pollfd> fds(processes.size());
    while (open) {
        for (size_t i = 0; i < processes.size(); ++i) fds[i] = {done[i] ? -1 : processes[i].fd, POLLIN, 0};
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (size_t i = 0; i < processes.size(); ++i)
            if (!done[i] && fds[i].revents && !processes[i].Read()) {
                done[i] = true;
                --open;
            }
    }
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool ok = allStarted;
    for (MemtesterProcess& p : processes) ok = p.pid > 0 && p.Wait() == 0 && !p.failed && ok;
    if (!ok) std::printf("memtester reported a failure or did not finish; its figures are shown as measured\n");
    for (MemtesterProcess& p : processes)
        for (const auto& [name, s] : p.seconds)
            if (s > 0) rate[name] += double(g_blockBytes) / s;
    return rate;
}

// --- the report ---------------------------------------------------------------

struct Figures {
    double bytesPerSecond = 0;
    double seconds = 0;  // real time of one iteration
};

// The console report as usual, and each run's figures kept by name.
class Collecting : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Figures> runs;
    void ReportRuns(const std::vector<Run>& report) override {
        for (const Run& run : report) {
            Figures f;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) f.bytesPerSecond = it->second.value;
            f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            runs[run.benchmark_name()] = f;
        }
        ConsoleReporter::ReportRuns(report);
    }
};

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : fallback;
}

std::string ThreadSuffix() { return "/real_time/threads:" + std::to_string(g_threads); }

}  // namespace

int main(int argc, char** argv) {
    g_totalMB = EnvNumber("BENCH_MEM_MB", 64);
    g_threads = EnvNumber("BENCH_THREADS", 1);
    // A block is a multiple of 4 KB and below the kernels' 80 MB.
    uint64_t block = (uint64_t(g_totalMB) << 20) / g_threads & ~uint64_t(0xFFFFF);
    if (block < (1u << 20)) block = 1u << 20;
    if (block >= 80u << 20) block = 79u << 20;
    g_blockBytes = static_cast<uint32_t>(block);

    for (int k = kAddress; k <= kRwcBuffered; ++k) {
        benchmark::RegisterBenchmark((std::string("Kernel/") + kNames[k]).c_str(), Kernel<FastServices>)
            ->Arg(k)
            ->Threads(static_cast<int>(g_threads))
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Conformant/") + kNames[k]).c_str(), Kernel<ConformantServices>)
            ->Arg(k)
            ->Iterations(1)
            ->Threads(static_cast<int>(g_threads))
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Stream", Stream)->Threads(static_cast<int>(g_threads))->UseRealTime();

    benchmark::Initialize(&argc, argv);
    Collecting report;
    benchmark::RunSpecifiedBenchmarks(&report);

    std::printf("\nLocked size %u MB in all, %u thread(s), %u MB each\n", g_blockBytes / (1u << 20) * g_threads,
                g_threads, g_blockBytes >> 20);
    const std::string memtester = FindProgram("memtester");
    std::map<std::string, double> theirs;
    if (memtester.empty()) {
        std::printf("memtester is not installed (scripts/bench installs it): no comparison\n");
    } else {
        double wall = 0;
        theirs = RunMemtester(memtester, &wall);
        std::printf("memtester %u process(es) of %uM, 1 loop, matched tests only: %.2f s\n", g_threads,
                    g_blockBytes >> 20, wall);
    }
    const auto& runs = report.runs;
    auto figure = [&](const std::string& name) {
        auto it = runs.find(name);
        return it == runs.end() ? Figures{} : it->second;
    };
    const double stream = figure("Stream" + ThreadSuffix()).bytesPerSecond;
    std::printf("\n%-12s %14s %9s %16s %-28s %14s %8s\n", "kernel", "verified MB/s", "% stream", "conformant s",
                "memtester test", "memtester MB/s", "ratio");
    for (int k = kAddress; k <= kRwcBuffered; ++k) {
        const Figures fast = figure(std::string("Kernel/") + kNames[k] + "/" + std::to_string(k) + ThreadSuffix());
        const Figures slow = figure(std::string("Conformant/") + kNames[k] + "/" + std::to_string(k) +
                                    "/iterations:1" + ThreadSuffix());
        std::string names;
        double theirRate = 0;
        for (const Match& m : kMatches) {
            if (m.kind != k) continue;
            // Tests that make up one kernel run one after another: their rates add as times do.
            double secondsPerByte = 0;
            for (const char* t : m.tests) {
                if (!t) continue;
                names += names.empty() ? t : std::string(" + ") + t;
                auto it = theirs.find(t);
                if (it != theirs.end() && it->second > 0) secondsPerByte += 1.0 / it->second;
            }
            if (secondsPerByte > 0) theirRate = 1.0 / secondsPerByte;
        }
        char theirText[32] = "-", ratio[32] = "-";
        if (theirRate > 0) {
            std::snprintf(theirText, sizeof theirText, "%.0f", theirRate / 1e6);
            std::snprintf(ratio, sizeof ratio, "%.2f", fast.bytesPerSecond / theirRate);
        }
        std::printf("%-12s %14.0f %9.0f %16.3f %-28s %14s %8s\n", kNames[k], fast.bytesPerSecond / 1e6,
                    stream > 0 ? 100.0 * fast.bytesPerSecond / stream : 0.0, slow.seconds,
                    names.empty() ? "-" : names.c_str(), theirText, ratio);
    }
    std::printf("%-12s %14.0f\n", "Stream", stream / 1e6);
    benchmark::Shutdown();
    return 0;
}
