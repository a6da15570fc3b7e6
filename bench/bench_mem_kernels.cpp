// Throughput of the memory block kernels on warm, locked memory.
//
// Kernel/<name>/threads:n  the kernel with its fixed waits switched off (a
//                          hook of this program only), bytes verified per second
// Conformant/<name>        the same with the real 4 ms waits
// Stream/threads:n         a plain streaming write then read of the same
//                          memory, the bandwidth the kernels are compared with
//
// Every thread tests a block of its own. Run: build/bin/bench_mem_kernels
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>

#include "block_kernels.h"

namespace {

constexpr uint32_t kBlockBytes = 4u << 20;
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
        void* p = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        words = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
        if (words) {
            mlock(words, kBlockBytes);  // best effort: the limit may refuse it
            std::memset(words, 0, kBlockBytes);
        }
    }
    ~Block() {
        if (words) munmap(words, kBlockBytes);
    }
};

enum Kind { kAddress, kMarch, kNoise, kRandAddr, kRandDat, kRwc, kWalk, kDrain, kRwcBuffered };
const char* const kNames[] = {"Address", "March", "Noise", "RandAddr", "RandDat",
                              "Rwc",     "Walk",  "Drain", "RwcBuffered"};

int RunKernel(Kind kind, memk::KernelContext& ctx, LaggedFibonacci& rng, uint32_t* words) {
    uint32_t start = kPhysicalStart, fail = 0;
    uint16_t code = 0;
    switch (kind) {
    case kAddress: return memk::DoAddressTest(ctx, &start, words, kBlockBytes, &fail, &code);
    case kMarch: return memk::DoMarchTest(ctx, &start, words, kBlockBytes, &fail, &code);
    case kNoise: return memk::DoNoiseTest(ctx, &start, words, kBlockBytes, &fail, &code);
    case kRandAddr: return memk::DoRandAddrTest(ctx, rng, &start, words, kBlockBytes, &fail, &code, kSeed);
    case kRandDat: return memk::DoRandDatPatTest(ctx, rng, &start, words, kBlockBytes, &fail, &code, kSeed);
    case kRwc:
    case kRwcBuffered: return memk::DoRWCTest(ctx, &start, words, kBlockBytes, &fail, &code, 0x55555555);
    case kWalk: return memk::DoWalkTest(ctx, &start, words, kBlockBytes, &fail, &code);
    case kDrain: return memk::DoDrainTest(ctx, &start, words, kBlockBytes, &fail, &code);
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
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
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
        for (uint32_t i = 0; i < kBlockBytes / 4; ++i) block.words[i] = word;
        benchmark::ClobberMemory();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBlockBytes / 4; ++i) sum += block.words[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}

void AllKernels(benchmark::internal::Benchmark* b) {
    for (int k = kAddress; k <= kRwcBuffered; ++k) b->Arg(k);
}

}  // namespace

BENCHMARK(Kernel<FastServices>)->Name("Kernel")->Apply(AllKernels)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(Kernel<ConformantServices>)->Name("Conformant")->Apply(AllKernels)->Iterations(3)->UseRealTime();
BENCHMARK(Stream)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
