// The memory block kernels beside memtester and a plain copy, in one run, on
// the same locked amount, threads and pinning (thread or process i on the
// i-th processor this program may use).
//
// Kernel/<name>/<build>  one kernel call per iteration over the thread's
//                        block with the fixed 4 ms waits off (a hook of this
//                        program only); its rate is bytes verified per second
// Copy                   a plain copy of one half of the block onto the other
//                        and back; its rate is bytes copied per second
// QuickRun               the quick run's pattern test (noise) as the run loop
//                        cuts a block, 32, 64 and 128 KB sub-blocks, with the
//                        real waits; its figure is the wall time per GB
// then memtester (when installed) on the same size, one process per thread,
// its matched tests only, and the table of all figures side by side.
//
// Bytes verified are the bytes read back and compared with what they should
// hold: per cell a kernel verifies 7 times (march), 4 (W/R/C, walk, random
// data: two passes, each read back at once and verified after the wait), 2
// (noise, random address; buffered W/R/C), 1 (drain), and the address kernel
// its probes. memtester verifies its whole buffer once per iteration of a
// test (both halves are read and compared); the iterations are counted from
// its own progress output.
//
// BENCH_MEM_MB (default 64) is the locked size in all, BENCH_THREADS
// (default 1) the threads. Run: scripts/bench, or build/dev-bin/bench_mem_kernels.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "block_kernels.h"
#include "memtester_bench.h"

namespace {

uint32_t g_totalMB = 64;
uint32_t g_threads = 1;
uint32_t g_blockBytes = 64u << 20;  // per thread
constexpr uint32_t kPhysicalStart = 0x1000000;  // above the untested 4 MB
constexpr uint16_t kSeed = 0x1D2F;
constexpr uint32_t kQuickRunBytes = 16u << 20;  // the quick run's block (scaled to a GB)
constexpr uint32_t kSweepKB[] = {32, 64, 128};

using memtesterbench::Pin;

// --- what the kernels call ----------------------------------------------------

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
    uint32_t* words = nullptr;
    uint32_t bytes;
    explicit Block(uint32_t size) : bytes(size) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) return;
        words = static_cast<uint32_t*>(p);
        mlock(words, bytes);  // best effort: the limit may refuse it
        std::memset(words, 0, bytes);
    }
    ~Block() {
        if (words) munmap(words, bytes);
    }
};

enum Kind { kAddress, kMarch, kNoise, kRandAddr, kRandDat, kRwc, kWalk, kDrain, kRwcBuffered, kKinds };
const char* const kNames[] = {"Address", "March", "Noise", "RandAddr", "RandDat",
                              "Rwc",     "Walk",  "Drain", "RwcBuffered"};
// Reads compared per cell (the address kernel: see AddressProbes).
const double kVerifiedPerCell[] = {0, 7, 2, 2, 4, 4, 4, 1, 2};

int RunKernel(Kind kind, memk::KernelContext& ctx, LaggedFibonacci& rng, uint32_t* words, uint32_t size,
              const memk::WideOps* ops) {
    uint32_t start = kPhysicalStart, fail = 0;
    uint16_t code = 0;
    memk::WideCells c;
    c.ops = ops;
    switch (kind) {
    case kAddress: return memk::DoAddressTest(ctx, &start, words, size, &fail, &code, c);
    case kMarch: return memk::DoMarchTest(ctx, &start, words, size, &fail, &code, c);
    case kNoise: return memk::DoNoiseTest(ctx, &start, words, size, &fail, &code, c);
    case kRandAddr: return memk::DoRandAddrTest(ctx, rng, &start, words, size, &fail, &code, kSeed, c);
    case kRandDat: return memk::DoRandDatPatTest(ctx, rng, &start, words, size, &fail, &code, kSeed, c);
    case kRwc:
    case kRwcBuffered: return memk::DoRWCTest(ctx, &start, words, size, &fail, &code, 0x55555555, c);
    case kWalk: return memk::DoWalkTest(ctx, &start, words, size, &fail, &code, c);
    case kDrain: return memk::DoDrainTest(ctx, &start, words, size, &fail, &code, c);
    case kKinds: break;
    }
    return 0;
}

// The cells the address kernel probes in a block (it reads each back once).
struct CountingServices final : memk::KernelServices {
    uint32_t waits = 0;
    void Delay(uint32_t) override { ++waits; }
    void DisableHeartbeat() override {}
    void EnableHeartbeat() override {}
    uint32_t RandomRepeatCount() override { return 0; }
    uint32_t ClockSeededRandom() override { return 0; }
    uint32_t* AllocPageBuffer() override { return nullptr; }
    void FreePageBuffer(uint32_t*) override {}
};
uint32_t AddressProbes(uint32_t* words) {
    NoCapture capture;
    NoPorts ports;
    CountingServices services;
    uint32_t expected = 0, actual = 0;
    memk::KernelContext ctx{memk::KernelFields{&expected, &actual}, capture, ports, services};
    LaggedFibonacci rng;
    RunKernel(kAddress, ctx, rng, words, g_blockBytes, &memk::ActiveWideOps());
    return services.waits;  // one wait per probe
}

std::vector<const memk::WideOps*> g_builds;
double g_addressVerified = 0;  // bytes per call

void Kernel(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const memk::WideOps* ops = g_builds[static_cast<size_t>(state.range(1))];
    Pin(static_cast<size_t>(state.thread_index()));
    Block block(g_blockBytes);
    if (!block.words) {
        state.SkipWithError("no memory");
        return;
    }
    NoCapture capture;
    NoPorts ports;
    FastServices services;
    uint32_t expected = 0, actual = 0;
    memk::KernelContext ctx{memk::KernelFields{&expected, &actual}, capture, ports, services};
    ctx.fields.BufferedWrites = kind == kRwcBuffered;
    LaggedFibonacci rng;
    for (auto _ : state) {
        if (!RunKernel(kind, ctx, rng, block.words, g_blockBytes, ops)) {
            state.SkipWithError("the kernel failed on good memory");
            return;
        }
    }
    const double perCall = kind == kAddress ? g_addressVerified : kVerifiedPerCell[kind] * g_blockBytes;
    state.SetBytesProcessed(static_cast<int64_t>(perCall * static_cast<double>(state.iterations())));
}

// A plain copy of one half of the block onto the other and back.
void Copy(benchmark::State& state) {
    Pin(static_cast<size_t>(state.thread_index()));
    Block block(g_blockBytes);
    if (!block.words) {
        state.SkipWithError("no memory");
        return;
    }
    char* low = reinterpret_cast<char*>(block.words);
    char* high = low + g_blockBytes / 2;
    for (auto _ : state) {
        std::memcpy(high, low, g_blockBytes / 2);
        benchmark::ClobberMemory();
        std::memcpy(low, high, g_blockBytes / 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_blockBytes);
}

// The quick run's pattern test over one block: every sweep's sub-blocks,
// one noise kernel call each, with the real 4 ms waits.
void QuickRun(benchmark::State& state) {
    Pin(static_cast<size_t>(state.thread_index()));
    Block block(kQuickRunBytes);
    if (!block.words) {
        state.SkipWithError("no memory");
        return;
    }
    NoCapture capture;
    NoPorts ports;
    ConformantServices services;
    uint32_t expected = 0, actual = 0;
    memk::KernelContext ctx{memk::KernelFields{&expected, &actual}, capture, ports, services};
    LaggedFibonacci rng;
    for (auto _ : state) {
        for (uint32_t kb : kSweepKB) {
            const uint32_t sub = kb * 1024;
            for (uint32_t at = 0; at + sub <= kQuickRunBytes; at += sub)
                if (!RunKernel(kNoise, ctx, rng, block.words + at / 4, sub, &memk::ActiveWideOps())) {
                    state.SkipWithError("the kernel failed on good memory");
                    return;
                }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kQuickRunBytes);
}

// --- memtester, run as a program beside the kernels ---------------------------

// The kernels and memtester's tests that write and check the same kind of
// pattern, with each test's bit of memtester's test mask.
struct Match {
    Kind kind;
    const char* tests[2];
};
const Match kMatches[] = {
    {kMarch, {"Solid Bits", nullptr}},            // bit 8
    {kRandDat, {"Random Value", nullptr}},        // bit 0
    {kRwc, {"Checkerboard", nullptr}},            // bit 10
    {kWalk, {"Walking Ones", "Walking Zeroes"}},  // bits 13, 14
};
constexpr unsigned kMemtesterMask = 1u << 0 | 1u << 8 | 1u << 10 | 1u << 13 | 1u << 14;

// --- the report ---------------------------------------------------------------

// The console report as usual, and each run's rate and time kept by name.
class Collecting : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double bytesPerSecond = 0;
        double seconds = 0;  // real time of one iteration
    };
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
    Figures Find(const std::string& prefix) const {
        for (const auto& [name, f] : runs)
            if (name.rfind(prefix, 0) == 0) return f;
        return {};
    }
};

std::string Text(double v, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    g_totalMB = loopbench::EnvNumber("BENCH_MEM_MB", 64);
    g_threads = loopbench::EnvNumber("BENCH_THREADS", 1);
    // A block is a multiple of 1 MB and below the kernels' 80 MB.
    uint64_t block = (uint64_t(g_totalMB) << 20) / g_threads & ~uint64_t(0xFFFFF);
    if (block < (1u << 20)) block = 1u << 20;
    if (block >= 80u << 20) block = 79u << 20;
    g_blockBytes = static_cast<uint32_t>(block);

    const memk::WideOps* builds[3];
    g_builds.assign(builds, builds + memk::AvailableWideOps(builds, 3));
    {
        Block probe(g_blockBytes);
        if (probe.words) g_addressVerified = 4.0 * AddressProbes(probe.words);
    }
    const std::string threads = "/real_time/threads:" + std::to_string(g_threads);
    for (int k = kAddress; k < kKinds; ++k)
        for (size_t b = 0; b < g_builds.size(); ++b)
            benchmark::RegisterBenchmark((std::string("Kernel/") + kNames[k] + "/" + g_builds[b]->name).c_str(),
                                         Kernel)
                ->Args({k, static_cast<int64_t>(b)})
                ->Threads(static_cast<int>(g_threads))
                ->UseRealTime();
    benchmark::RegisterBenchmark("Copy", Copy)->Threads(static_cast<int>(g_threads))->UseRealTime();
    benchmark::RegisterBenchmark("QuickRun", QuickRun)
        ->Iterations(1)
        ->Threads(static_cast<int>(g_threads))
        ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    Collecting report;
    benchmark::RunSpecifiedBenchmarks(&report);

    std::printf("\nLocked size %u MB in all, %u thread(s) pinned, %u MB each; builds:",
                g_blockBytes / (1u << 20) * g_threads, g_threads, g_blockBytes >> 20);
    for (const memk::WideOps* b : g_builds) std::printf(" %s", b->name);
    std::printf(" (the module uses %s)\n", memk::ActiveWideOps().name);
    const std::string memtester = loopbench::FindProgram("memtester");
    std::map<std::string, memtesterbench::TestFigures> theirs;
    if (memtester.empty()) {
        std::printf("memtester is not installed (scripts/bench installs it): no comparison\n");
    } else {
        const memtesterbench::Result r = memtesterbench::Run(memtester, g_threads, g_blockBytes >> 20, kMemtesterMask);
        if (!r.ok) std::printf("memtester reported a failure or did not finish; its figures are shown as measured\n");
        theirs = r.tests;
        std::printf("memtester %u process(es) of %uM, 1 loop, matched tests only: %.2f s\n", g_threads,
                    g_blockBytes >> 20, r.wall);
    }

    const double copy = report.Find("Copy").bytesPerSecond;
    const std::string active = memk::ActiveWideOps().name;
    std::printf("\n| kernel | verified MB/s (%s)", active.c_str());
    for (const memk::WideOps* b : g_builds)
        if (b->name != active) std::printf(" | %s MB/s", b->name);
    std::printf(" | x copy | memtester test | iterations | memtester MB/s | x memtester |\n");
    std::printf("| --- | ---:");
    for (size_t b = 1; b < g_builds.size(); ++b) std::printf(" | ---:");
    std::printf(" | ---: | --- | ---: | ---: | ---: |\n");
    for (int k = kAddress; k < kKinds; ++k) {
        auto rate = [&](const std::string& build) {
            return report.Find(std::string("Kernel/") + kNames[k] + "/" + build + "/").bytesPerSecond;
        };
        const double ours = rate(active);
        std::string names, iterations = "-", theirText = "-", ratio = "-";
        double secondsPerByte = 0;
        int n = 0;
        for (const Match& m : kMatches) {
            if (m.kind != k) continue;
            // Tests that make up one kernel run one after another: their
            // rates add as times do.
            for (const char* t : m.tests) {
                if (!t) continue;
                names += names.empty() ? t : std::string(" + ") + t;
                auto it = theirs.find(t);
                if (it == theirs.end() || it->second.verifiedPerSecond <= 0) continue;
                secondsPerByte += 1.0 / it->second.verifiedPerSecond;
                n += it->second.iterations;
            }
        }
        if (secondsPerByte > 0) {
            const double theirRate = 1.0 / secondsPerByte;
            iterations = std::to_string(n);
            theirText = Text(theirRate / 1e6, "%.0f");
            ratio = Text(ours / theirRate, "%.2f");
        }
        std::printf("| %s | %.0f", kNames[k], ours / 1e6);
        for (const memk::WideOps* b : g_builds)
            if (b->name != active) std::printf(" | %.0f", rate(b->name) / 1e6);
        const std::string toCopy = k == kAddress || copy <= 0 ? "-" : Text(ours / copy, "%.2f");
        std::printf(" | %s | %s | %s | %s | %s |\n", toCopy.c_str(), names.empty() ? "-" : names.c_str(),
                    iterations.c_str(), theirText.c_str(), ratio.c_str());
    }
    std::printf("| Copy | %.0f (bytes copied) |", copy / 1e6);
    for (size_t b = 1; b < g_builds.size(); ++b) std::printf(" |");
    std::printf(" | | | | |\n");
    const auto quick = report.Find("QuickRun");
    // The threads test their blocks side by side, as the workers of a run do.
    if (quick.seconds > 0)
        std::printf("\nQuick run (noise test, 32/64/128 KB sweeps, 4 ms waits on), %u MB per thread: %.2f s, "
                    "%.0f s per GB\n",
                    kQuickRunBytes >> 20, quick.seconds,
                    quick.seconds * double(1u << 30) / (double(kQuickRunBytes) * g_threads));
    benchmark::Shutdown();
    return 0;
}
