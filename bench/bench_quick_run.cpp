// The quick run's memory test beside memtester, in one run, on the same
// amount of this machine's memory.
//
// QuickRun/workers:<n>  the noise test (the quick run's only memory test)
//                       launched as the front end launches it, with the
//                       module's memory driver, on this machine's memory
//                       bounded by [Memory] TestMemoryLimitMB, its workers
//                       on the first n processors this program may use
//                       (1, 2, 4 and all); the run's wall time, and per GB
//                       of the memory the test reports tested
// then memtester in as many processes (each on its processor, pinned as
// the workers are) on the same amount in all, 1 loop, the tests that match
// a kernel's pattern (those of bench_mem_kernels), and the table of both.
//
// BENCH_QUICK_MB (default 512) is the amount. The memory is locked: run as
// root, or with a lock limit above it. Run: scripts/bench quick, or
// build/dev-bin/bench_quick_run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "front_end_double.h"
#include "front_end_stub.h"
#include "mem_device.h"
#include "mem_ids.h"
#include "mem_library.h"
#include "mem_noise.h"
#include "memtester_bench.h"
#include "platform/modules.h"
#include "platform/services.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Random value, solid bits, checkerboard, walking ones and zeroes.
constexpr unsigned kMemtesterMask = 1u << 0 | 1u << 8 | 1u << 10 | 1u << 13 | 1u << 14;
constexpr double kGB = double(1u << 30);

struct Measured {
    double seconds = 0;
    uint64_t testedKB = 0;
    bool passed = false;
};
std::map<uint32_t, Measured> g_runs;
MemoryPatternTest* g_test = nullptr;
MemoryModuleState* g_state = nullptr;

uint64_t TestedKB(const fwtest::FrontEndDouble& front) {
    constexpr const char* kLine = "Total physical memory tested ";
    for (const auto& r : front.of(WM_DL_STATUS_TTY)) {
        const size_t at = r.text.find(kLine);
        if (at != std::string::npos) return std::strtoull(r.text.c_str() + at + std::strlen(kLine), nullptr, 10);
    }
    return 0;
}

void QuickRun(benchmark::State& state) {
    const auto workers = static_cast<uint32_t>(state.range(0));
    g_state->patternWorkerLimit = workers;
    Measured m;
    for (auto _ : state) {
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, g_test->GetTestId());
        request.window = front.window();
        request.recordNumber = 1;
        request.testMode = kDLModeUnattended;
        DLReply reply = fwtest::make_reply();
        const auto start = std::chrono::steady_clock::now();
        if (!g_test->Launch(&request, &reply)) {
            state.SkipWithError("the test did not launch");
            return;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(m.seconds);
        plat::pump_messages();
        m.passed = !front.of(WM_DL_TEST_PASSED).empty();
        m.testedKB = TestedKB(front);
    }
    if (m.testedKB) state.counters["s_per_GB"] = m.seconds * kGB / (double(m.testedKB) * 1024);
    g_runs[workers] = m;
}

// The driver's service as an administrator's run leaves it.
void PrepareMemoryDriver() {
    plat::ServiceConfig cfg;
    cfg.name = "vn_mem";
    cfg.display_name = "Vastel Memory Diagnostics";
    cfg.image_path = "system32\\drivers\\vn_mem.sys";
    plat::service_create(cfg);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t megabytes = loopbench::EnvNumber("BENCH_QUICK_MB", 512);
    const size_t all = memtesterbench::Processors().size();
    std::vector<uint32_t> counts;
    for (uint32_t n : {1u, 2u, 4u, static_cast<uint32_t>(all)})
        if (n <= all && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);

    // The run's files (settings, registry) in a folder of its own; the
    // module's driver from the deliverables' folder.
    namespace fs = std::filesystem;
    const fs::path run = fs::temp_directory_path() / ("vsl-bench-quick-" + std::to_string(getpid()));
    fs::create_directories(run);
    setenv("windir", run.c_str(), 1);
    setenv("VSLDIAG_REGISTRY", (run / "registry.txt").c_str(), 1);
    if (!std::getenv("VSLDIAG_MODULE_PATH")) {
        const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
        setenv("VSLDIAG_MODULE_PATH", bin.c_str(), 1);
    }
    const fs::path old_cwd = fs::current_path();
    fs::current_path(run);
    SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", run.c_str());
    SaveZVXItemEx("Memory", "TestMemoryLimitMB", std::to_string(megabytes).c_str());
    fwtest::start_utility_library();
    InitializeEngineDLL(2, 0);
    PrepareMemoryDriver();
    bool initialized = false;
    {
        auto library = std::make_unique<MemoryDiagnosticLibrary>("MOD_MEM.DLL", 1, plat::module_find("MOD_MEM.DLL"),
                                                                  nullptr, nullptr);
        initialized = library->Initialize();
        g_state = &library->State();
        auto* device =
            new MemoryDevice("Memory", "this machine", "MEMORY1", 0, library.get(), -1, library->State(), {});
        library->SetDevice(device, 0);
        auto* test = new MemoryNoiseTest(IDS_NOISE_TEST, IDS_KEY_NOISE, 0, device);
        device->SetTest(test, 0);
        library->LockTestParameterArea();
        test->CreateTestRecord();
        library->UnlockTestParameterArea();
        g_test = test;
        if (!initialized) std::printf("bench_quick_run: the memory driver did not open; the runs test nothing\n");

        for (uint32_t n : counts)
            benchmark::RegisterBenchmark(("QuickRun/workers:" + std::to_string(n)).c_str(), QuickRun)
                ->Arg(n)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        g_state->patternWorkerLimit = 0;
        library->StopAllTests();
        library->Uninitialize();
    }
    UninitializeEngineDLL();
    UninitializeZvxUtilityDLL();
    plat::service_stop("vn_mem");
    plat::service_delete("vn_mem");
    fs::current_path(old_cwd);
    fs::remove_all(run);

    const std::string memtester = loopbench::FindProgram("memtester");
    if (memtester.empty()) std::printf("memtester is not installed (scripts/bench installs it): no comparison\n");
    std::printf("\nQuick run: the noise test on %u MB (TestMemoryLimitMB), %zu processor(s) available; memtester: "
                "the same amount in as many processes, 1 loop, mask 0x%x.\n\n",
                megabytes, all, kMemtesterMask);
    std::printf("| processors | tested MB | quick run s | s per GB | x 1 processor | memtester s | memtester s per GB "
                "| quick run / memtester |\n| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    const double one = g_runs.count(1) && g_runs[1].testedKB ? g_runs[1].seconds * kGB / (g_runs[1].testedKB * 1024.0) : 0;
    bool passed = true;
    for (uint32_t n : counts) {
        if (!g_runs.count(n)) continue;  // left out by --benchmark_filter
        const Measured& m = g_runs[n];
        passed = passed && m.passed;
        const double perGB = m.testedKB ? m.seconds * kGB / (double(m.testedKB) * 1024) : 0;
        double theirs = 0;
        if (!memtester.empty()) {
            const memtesterbench::Result r = memtesterbench::Run(memtester, n, std::max<uint32_t>(megabytes / n, 1),
                                                                 kMemtesterMask);
            if (!r.ok) std::printf("memtester (%u processes) reported a failure or did not finish\n", n);
            theirs = r.wall;
        }
        const double theirsPerGB = theirs * kGB / (double(std::max<uint32_t>(megabytes / n, 1)) * n * (1u << 20));
        std::printf("| %u | %llu | %.1f | %.0f | %.3f | %.1f | %.0f | %.2f |\n", n,
                    static_cast<unsigned long long>(m.testedKB >> 10), m.seconds, perGB, one > 0 ? perGB / one : 0,
                    theirs, theirsPerGB, theirsPerGB > 0 ? perGB / theirsPerGB : 0);
    }
    benchmark::Shutdown();
    if (!initialized || !passed) {
        std::printf("The quick run did not pass on every count.\n");
        return 1;
    }
    return 0;
}
