// The SCSI module's drive benchmark beside fio, in one run, on the same
// read-only loop device over an image this program makes and removes.
//
// DriveBenchmark/phases  the module's own test, launched as the front end
//                        launches it, on a disc of 2,048-byte blocks whose
//                        every block read is one direct read of the loop
//                        device (the unit's transfer, with no SCSI layer);
//                        each phase's rate is the one the test posts (the
//                        KB it read over its tick-count seconds)
// then fio on the same device, one job per phase with the same block size,
// direct I/O and number of reads: sequential phases against fio's
// sequential read from the same first block, the seeking phases against
// its random read; and the table of both side by side.
//
// BENCH_STORAGE_MB (default and least 512) is the image's size,
// BENCH_STORAGE_DIR (default /var/tmp) where it is made. Loop devices need
// root: without them the program says so and ends. Run: scripts/bench
// storage, or build/dev-bin/bench_drive_benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "front_end_double.h"
#include "front_end_stub.h"
#include "loop_bench.h"
#include "scsi_drive_benchmark.h"
#include "scsi_library.h"
#include "scsi_storage_device.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kBlock = 2048;
constexpr const char* kPhaseNames[] = {"Increasing Sequential", "Diverging", "Random", "Converging",
                                       "Decreasing Sequential"};

// The module's state a device is made with; the disc reads none of it.
scsimod::ScsiState& bench_state() {
    static scsimod::ScsiState state;
    return state;
}

// A disc in a drive: block reads are direct reads of the loop device.
class LoopDisc : public StorageDevice {
public:
    LoopDisc(DiagnosticLibrary* library, const std::string& path, uint64_t bytes)
        : StorageDevice("Loop disc", "image behind a loop device", "", 0, library, -1, bench_state(), {}),
          blocks_(static_cast<uint32_t>(bytes / kBlock)) {
        fd_ = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        buffer_ = static_cast<unsigned char*>(std::aligned_alloc(4096, kBlock));
        SetDeviceTypeCode(scsimod::kDeviceOptical);
        SetErrorFamily(66);
    }
    ~LoopDisc() override {
        if (fd_ >= 0) close(fd_);
        std::free(buffer_);
    }
    bool ok() const { return fd_ >= 0 && buffer_; }
    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA*) override {
        media->last_block = blocks_ - 1;
        media->block_length = kBlock;
        return ZVX_SCSI_DONE;
    }
    uint32_t GetBlockSize(SENSE_AREA*) override { return kBlock; }
    int WaitUntilReady(uint32_t, uint32_t, SENSE_AREA*) override { return ZVX_SCSI_DONE; }
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t, SENSE_AREA* sense,
                        scsimod::RetryRecord*) override {
        if (count != 1 || lba >= blocks_ ||
            pread(fd_, buffer_, kBlock, static_cast<off_t>(uint64_t(lba) * kBlock)) != kBlock) {
            if (sense) *sense = SENSE_AREA{3, 0x11, 0, {0, 0, 0}, 0};
            return ZVX_SCSI_ERROR;
        }
        std::memcpy(buffer, buffer_, kBlock);
        return ZVX_SCSI_DONE;
    }

private:
    uint32_t blocks_;
    int fd_ = -1;
    unsigned char* buffer_ = nullptr;
};

struct Measured {
    uint64_t ms = 0;
    uint32_t kb = 0, reads = 0;
};
std::vector<Measured> g_phases;
DriveBenchmark* g_test = nullptr;
bool g_passed = false;

void Phases(benchmark::State& state) {
    for (auto _ : state) {
        g_phases.clear();
        g_test->SetPhaseObserver([](int, const DriveBenchmark::Phase& p) { g_phases.push_back({p.ms, p.kb, p.reads}); });
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, g_test->GetTestId());
        request.window = front.window();
        request.testMode = kDLModeUnattended;
        DLReply reply = fwtest::make_reply();
        if (!g_test->Launch(&request, &reply)) {
            state.SkipWithError("the test did not launch");
            return;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        g_passed = !front.of(WM_DL_TEST_PASSED).empty();
    }
    uint64_t kb = 0;
    for (const Measured& m : g_phases) kb += m.kb;
    state.SetBytesProcessed(static_cast<int64_t>(kb * 1024));
}

double KbPerSecond(const Measured& m) { return m.kb / (static_cast<double>(m.ms ? m.ms : 1) / 1000.0); }

}  // namespace

int main(int argc, char** argv) {
    const uint32_t megabytes = std::max<uint32_t>(loopbench::EnvNumber("BENCH_STORAGE_MB", 512), 512);
    const char* where = std::getenv("BENCH_STORAGE_DIR");
    loopbench::LoopImage image(where && *where ? where : "/var/tmp", megabytes);
    if (image.path().empty()) {
        std::printf("bench_drive_benchmark: skipped: %s\n", image.why().c_str());
        return 0;
    }

    // The run's files (settings, registry) in a folder of its own.
    namespace fs = std::filesystem;
    const fs::path run = fs::temp_directory_path() / ("vsl-bench-run-" + std::to_string(getpid()));
    fs::create_directories(run);
    setenv("windir", run.c_str(), 1);
    setenv("VSLDIAG_REGISTRY", (run / "registry.txt").c_str(), 1);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(run);
    SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", run.c_str());
    fwtest::start_utility_library();
    InitializeEngineDLL(2, 0);
    {
        auto library = std::make_unique<SCSIDiagnosticLibrary>(kScsiModuleName, 1, plat::module_find(kScsiModuleName),
                                                                nullptr, nullptr);
        library->Initialize();
        library->LockTestParameterArea();
        LoopDisc disc(library.get(), image.path(), image.bytes());
        const int32_t id = disc.GetNextTestId();
        disc.SetTest(new DriveBenchmark(8010, 8010, id, &disc), id);
        disc.CreateTestRecord(id);
        library->UnlockTestParameterArea();
        g_test = dynamic_cast<DriveBenchmark*>(disc.GetTest(id));
        if (!disc.ok() || !g_test) {
            std::printf("bench_drive_benchmark: cannot read %s directly\n", image.path().c_str());
            return 1;
        }

        benchmark::RegisterBenchmark("DriveBenchmark/phases", Phases)->Iterations(1)->UseRealTime()->Unit(
            benchmark::kMillisecond);
        benchmark::Initialize(&argc, argv);
        image.Flush();
        benchmark::RunSpecifiedBenchmarks();
        library->StopAllTests();
        library->Uninitialize();
    }
    UninitializeEngineDLL();
    UninitializeZvxUtilityDLL();
    fs::current_path(old_cwd);
    fs::remove_all(run);

    std::printf("\nImage %u MiB on %s (direct I/O on its file), read-only; blocks of %u bytes, direct reads.\n",
                megabytes, image.path().c_str(), kBlock);
    if (!g_passed || g_phases.size() != 5) {
        std::printf("The benchmark did not pass (%zu phases timed).\n", g_phases.size());
        return 1;
    }
    const std::string fio = loopbench::FindProgram("fio");
    if (fio.empty()) std::printf("fio is not installed: the benchmark's figures stand alone.\n");
    std::printf("\n| phase | reads | KB | ms | KB/s (test) | fio job | fio KB/s | test / fio |\n"
                "| --- | ---: | ---: | ---: | ---: | --- | ---: | ---: |\n");
    const uint64_t last = image.bytes() / kBlock - 1;
    for (size_t p = 0; p < g_phases.size(); ++p) {
        const Measured& m = g_phases[p];
        const bool sequential = p == 0 || p == 4;
        // The sequential phases start at block 1 and at total - 1002.
        const uint64_t first = p == 0 ? 1 : last - 1 - m.reads + 1;
        std::vector<std::string> job = {"--name=phase" + std::to_string(p), "--filename=" + image.path(),
                                        "--readonly", "--direct=1", "--ioengine=psync", "--bs=2k",
                                        "--number_ios=" + std::to_string(m.reads)};
        if (sequential) {
            job.push_back("--rw=read");
            job.push_back("--offset=" + std::to_string(first * kBlock));
            job.push_back("--size=" + std::to_string(uint64_t(m.reads) * kBlock));
        } else {
            job.push_back("--rw=randread");
            job.push_back("--norandommap");
        }
        image.Flush();
        const double theirs = fio.empty() ? 0 : loopbench::FioReadRate(fio, job) / 1024.0;
        const double ours = KbPerSecond(m);
        char ratio[32] = "-";
        if (theirs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / theirs);
        std::printf("| %s | %u | %u | %llu | %.0f | %s | %.0f | %s |\n", kPhaseNames[p], m.reads, m.kb,
                    static_cast<unsigned long long>(m.ms), ours, sequential ? "read" : "randread", theirs, ratio);
    }
    return 0;
}
