// The disk module's sequential verify beside fio's sequential read, in one
// run, on the same read-only loop device over an image this program makes
// and removes.
//
// DiskVerify/tracks  the module's NT drive device as the sequential verify
//                    walks it: one DoVerify of a track (the geometry's
//                    sectors per track, 63 on a device without a geometry
//                    of its own: 32,256 bytes) for every head of every
//                    cylinder, through the platform's drive device and the
//                    host back end (direct reads of the block device)
// then fio on the same device and byte range: sequential read, the same
// block size, one job, with direct I/O and (as the host back end reads a
// transfer that is not a multiple of 4 KiB) through the page cache; the
// device's cached blocks are dropped before each reader; and the ratios.
//
// BENCH_STORAGE_MB (default and least 512) is the image's size,
// BENCH_STORAGE_DIR (default /var/tmp) where it is made. Loop devices need
// root: without them the program says so and ends. Run: scripts/bench
// storage, or build/dev-bin/bench_disk_verify.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "disk_device.h"
#include "forwarding_machine.h"
#include "loop_bench.h"
#include "platform/disk_port.h"
#include "platform/hardware.h"

namespace {

constexpr uint32_t kSector = 512;

// The host machine with one physical drive: the loop device.
class LoopDrives : public plat::DiskBackend {
public:
    explicit LoopDrives(const std::string& path) : unit_(plat::make_host_disk_unit(path, plat::DiskKind::kFixed)) {}
    std::shared_ptr<plat::DiskUnit> drive(const std::string& name) override {
        return name == "PhysicalDrive0" || name == "PHYSICALDRIVE0" ? unit_ : nullptr;
    }
    std::vector<uint32_t> physical_drives() override { return {0}; }

private:
    std::shared_ptr<plat::DiskUnit> unit_;
};

class LoopMachine : public vsltest::ForwardingMachine {
public:
    explicit LoopMachine(const std::string& path)
        : ForwardingMachine(plat::make_host_machine()), drives_(path) {}
    plat::DiskBackend* disks() override { return &drives_; }

private:
    LoopDrives drives_;
};

DiskDeviceNT* g_disk = nullptr;
int32_t g_cylinders = 0;
uint8_t g_heads = 0, g_sectors = 0;
uint64_t g_bytes = 0;
double g_seconds = 0;
bool g_ok = false;

void Tracks(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_ok = true;
        for (int32_t c = 0; g_ok && c <= g_cylinders; ++c)
            for (uint32_t h = 0; g_ok && h <= g_heads; ++h) g_ok = g_disk->DoVerify(g_sectors, c, h);
        g_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(g_bytes));
    if (!g_ok) state.SkipWithError("a verify failed");
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t megabytes = std::max<uint32_t>(loopbench::EnvNumber("BENCH_STORAGE_MB", 512), 512);
    const char* where = std::getenv("BENCH_STORAGE_DIR");
    loopbench::LoopImage image(where && *where ? where : "/var/tmp", megabytes);
    if (image.path().empty()) {
        std::printf("bench_disk_verify: skipped: %s\n", image.why().c_str());
        return 0;
    }
    plat::install_machine(std::make_unique<LoopMachine>(image.path()));
    {
        const DiskState state;
        DiskDeviceNT disk("Loop drive", "image behind a loop device", "", 0, nullptr, -1, state, {});
        disk.SetDriveNumber(0x80);
        disk.SetPhysicalIndex(0);
        if (!disk.DoGetDriveParameters(0x80, &g_cylinders, &g_heads, &g_sectors) || !g_sectors) {
            std::printf("bench_disk_verify: no geometry for %s\n", image.path().c_str());
            plat::install_machine(nullptr);
            return 1;
        }
        g_disk = &disk;
        g_bytes = uint64_t(g_cylinders + 1) * (g_heads + 1u) * g_sectors * kSector;
        benchmark::RegisterBenchmark("DiskVerify/tracks", Tracks)->Iterations(1)->UseRealTime()->Unit(
            benchmark::kMillisecond);
        benchmark::Initialize(&argc, argv);
        image.Flush();
        benchmark::RunSpecifiedBenchmarks();
    }
    plat::install_machine(nullptr);

    const uint32_t track = uint32_t(g_sectors) * kSector;
    std::printf("\nImage %u MiB on %s (direct I/O on its file), read-only; geometry %d cylinders, %u heads, "
                "%u sectors: %u bytes a verify, %llu bytes in all.\n",
                megabytes, image.path().c_str(), g_cylinders + 1, g_heads + 1u, g_sectors, track,
                static_cast<unsigned long long>(g_bytes));
    if (!g_ok) return 1;
    const double ours = g_bytes / g_seconds / (1 << 20);
    const std::string fio = loopbench::FindProgram("fio");
    if (fio.empty()) {
        std::printf("fio is not installed. Verify: %.1f MiB/s\n", ours);
        return 0;
    }
    auto fio_read = [&](bool direct) {
        image.Flush();
        return loopbench::FioReadRate(fio, {"--name=seqread", "--filename=" + image.path(), "--readonly",
                                            direct ? "--direct=1" : "--direct=0", "--ioengine=psync", "--rw=read",
                                            "--bs=" + std::to_string(track), "--size=" + std::to_string(g_bytes)}) /
               (1 << 20);
    };
    const double direct = fio_read(true), buffered = fio_read(false);
    std::printf("\n| reader | block | MiB/s | verify / reader |\n| --- | ---: | ---: | ---: |\n"
                "| sequential verify | %u | %.1f | |\n| fio read, direct | %u | %.1f | %.2f |\n"
                "| fio read, page cache | %u | %.1f | %.2f |\n",
                track, ours, track, direct, direct > 0 ? ours / direct : 0.0, track, buffered,
                buffered > 0 ? ours / buffered : 0.0);
    return 0;
}
