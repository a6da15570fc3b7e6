// The self-test library's stand-in: one test context at a time, the drive
// chosen by its place among the machine's ATA drives (0 the first drive
// that answers SMART_GET_VERSION), and the drive's host log sectors written
// with SMART WRITE LOG and read with SMART READ LOG through the disk port.
// The span tests are accepted and run nothing.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/devices.h"
#include "platform/disk_port.h"

#define DPS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kReadWrite = 0xC0000000u, kShareReadWrite = 3, kOpenExisting = 3;
constexpr int kMaxDrives = 16;
constexpr uint32_t kSector = 512;

struct Context {
    bool created = false;
    int drive = -1;
    const uint8_t* record = nullptr;
};
std::mutex g_mutex;
Context g_context;

// The physical drive of the n-th ATA drive, opened; invalid when none.
plat::Handle OpenAtaDrive(int n) {
    if (n < 0) return plat::kInvalidHandle;
    int seen = 0;
    for (int i = 0; i < kMaxDrives; ++i) {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(i);
        const plat::Handle h = plat::device_open(path.c_str(), kReadWrite, kShareReadWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) continue;
        plat::GetVersionInParams v{};
        uint32_t got = 0;
        if (plat::device_control(h, plat::kSmartGetVersion, nullptr, 0, &v, sizeof v, &got) && seen++ == n) return h;
        plat::device_close(h);
    }
    return plat::kInvalidHandle;
}

plat::SendCmdInParams LogCommand(uint8_t features, int address) {
    plat::SendCmdInParams in{};
    in.buffer_size = kSector;
    in.regs = {features, 1, static_cast<uint8_t>(address), 0x4F, 0xC2, 0xA0, 0xB0, 0};
    return in;
}

}  // namespace

DPS_EXPORT void CreateDPSTest() {
    std::lock_guard g(g_mutex);
    g_context = Context{};
    g_context.created = true;
}

DPS_EXPORT void SetTestDriveNum(int drive) {
    std::lock_guard g(g_mutex);
    g_context.drive = drive;
}

DPS_EXPORT void SetBuffer(const uint8_t* record) {
    std::lock_guard g(g_mutex);
    g_context.record = record;
}

DPS_EXPORT void TestFirstLastTenG() {}
DPS_EXPORT void TestFirstLastTwentyG() {}
DPS_EXPORT void SetTestSpan(int) {}

// 0 for failure, 1 when the record reached the log address.
DPS_EXPORT uint8_t LaunchLoggingSector(int address) {
    std::lock_guard g(g_mutex);
    if (!g_context.created || !g_context.record || address < 0 || address > 0xFF) return 0;
    const plat::Handle h = OpenAtaDrive(g_context.drive);
    if (h == plat::kInvalidHandle) return 0;
    uint8_t in[sizeof(plat::SendCmdInParams) + kSector];
    const plat::SendCmdInParams command = LogCommand(0xD6, address);
    std::memcpy(in, &command, sizeof command);
    std::memcpy(in + sizeof command, g_context.record, kSector);
    uint8_t out[sizeof(plat::SendCmdOutParams) + sizeof(plat::IdeRegs)] = {};
    uint32_t got = 0;
    const bool ok = plat::device_control(h, plat::kSmartSendDriveCommand, in, sizeof in, out, sizeof out, &got);
    plat::device_close(h);
    return ok ? 1 : 0;
}

// 1 when the buffer holds the log sector.
DPS_EXPORT int LaunchReadFromSector(int address, uint8_t* buffer) {
    std::lock_guard g(g_mutex);
    if (!g_context.created || !buffer || address < 0 || address > 0xFF) return 0;
    const plat::Handle h = OpenAtaDrive(g_context.drive);
    if (h == plat::kInvalidHandle) return 0;
    const plat::SendCmdInParams command = LogCommand(0xD5, address);
    uint8_t out[sizeof(plat::SendCmdOutParams) + kSector] = {};
    uint32_t got = 0;
    const bool ok = plat::device_control(h, plat::kSmartRcvDriveData, &command, sizeof command, out, sizeof out, &got) &&
                    got >= sizeof out;
    plat::device_close(h);
    if (!ok) return 0;
    std::memcpy(buffer, out + sizeof(plat::SendCmdOutParams), kSector);
    return 1;
}

DPS_EXPORT void DeleteDPSTest() {
    std::lock_guard g(g_mutex);
    g_context = Context{};
}
