// The self-test library's stand-in: one test context at a time, the drive
// chosen by its place among the machine's ATA drives (0 the first drive
// that answers SMART_GET_VERSION), and the drive's host log sectors written
// with SMART WRITE LOG and read with SMART READ LOG through the disk port.
// The span choices (first and last 10 or 20 GB, or a span of n GB at each
// end) become the drive's selective self-test log when logging to address 9.
#include <algorithm>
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
    uint32_t spanGb = 0;  // at each end of the drive; 0 none chosen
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

DPS_EXPORT void TestFirstLastTenG() {
    std::lock_guard g(g_mutex);
    g_context.spanGb = 10;
}
DPS_EXPORT void TestFirstLastTwentyG() {
    std::lock_guard g(g_mutex);
    g_context.spanGb = 20;
}
DPS_EXPORT void SetTestSpan(int gb) {
    std::lock_guard g(g_mutex);
    g_context.spanGb = gb > 0 ? static_cast<uint32_t>(gb) : 0;
}

// The drive's user sectors from IDENTIFY (48-bit count when it has one).
uint64_t DriveSectors(plat::Handle h) {
    plat::SendCmdInParams in{};
    in.buffer_size = kSector;
    in.regs = {0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    uint8_t out[sizeof(plat::SendCmdOutParams) + kSector] = {};
    uint32_t got = 0;
    if (!plat::device_control(h, plat::kSmartRcvDriveData, &in, sizeof in, out, sizeof out, &got)) return 0;
    const uint8_t* id = out + sizeof(plat::SendCmdOutParams);
    uint64_t n48 = 0;
    for (int b = 7; b >= 0; --b) n48 = n48 << 8 | id[200 + b];
    const uint64_t n28 = uint64_t(id[120]) | uint64_t(id[121]) << 8 | uint64_t(id[122]) << 16 | uint64_t(id[123]) << 24;
    return (id[167] & 0x04) && n48 ? n48 : n28;
}

void PutLba(uint8_t* p, uint64_t lba) {
    for (int b = 0; b < 8; ++b) p[b] = static_cast<uint8_t>(lba >> (8 * b));
}

// The selective self-test log: the first and the last span GB of the drive
// (one span when they meet), checksummed. False when the drive is unknown.
bool SelectiveLog(plat::Handle h, uint32_t spanGb, uint8_t* log) {
    const uint64_t sectors = DriveSectors(h);
    if (sectors == 0) return false;
    const uint64_t span = std::min<uint64_t>(uint64_t(spanGb) * 1'953'125, sectors);  // 10^9 bytes a GB
    std::memset(log, 0, kSector);
    log[0] = 1;
    PutLba(log + 2, 0);
    if (2 * span >= sectors) {
        PutLba(log + 10, sectors - 1);
    } else {
        PutLba(log + 10, span - 1);
        PutLba(log + 18, sectors - span);
        PutLba(log + 26, sectors - 1);
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kSector - 1; ++i) sum = static_cast<uint8_t>(sum + log[i]);
    log[kSector - 1] = static_cast<uint8_t>(0x100 - sum);
    return true;
}

// 0 for failure, 1 when the record (or, at address 9 with a span chosen,
// the selective log) reached the log address.
DPS_EXPORT uint8_t LaunchLoggingSector(int address) {
    std::lock_guard g(g_mutex);
    const bool selective = address == 9 && g_context.spanGb != 0;
    if (!g_context.created || (!g_context.record && !selective) || address < 0 || address > 0xFF) return 0;
    const plat::Handle h = OpenAtaDrive(g_context.drive);
    if (h == plat::kInvalidHandle) return 0;
    uint8_t in[sizeof(plat::SendCmdInParams) + kSector];
    const plat::SendCmdInParams command = LogCommand(0xD6, address);
    std::memcpy(in, &command, sizeof command);
    if (selective) {
        if (!SelectiveLog(h, g_context.spanGb, in + sizeof command)) {
            plat::device_close(h);
            return 0;
        }
    } else {
        std::memcpy(in + sizeof command, g_context.record, kSector);
    }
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
