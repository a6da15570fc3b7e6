// The module's one access to the processor driver "vncpu": one object per
// module, opened by the library's Initialize and closed by its Uninitialize.
// Every operation is one buffered device control and answers 0 or the
// system error code of the failed call; outputs change only on success.
// The handle is shared by the test threads of every processor.
#pragma once
#include <cstdint>

#include "cpu_tm_types.h"
#include "platform/modules.h"
#include "platform/sync.h"

#pragma pack(push, 1)
// The speed sample: the processor's cycle count, then the time base.
struct c_VnCpuSpeedCalcParams {
    c_UnsignedHugeInteger First;
    c_UnsignedHugeInteger Second;
};
#pragma pack(pop)
static_assert(sizeof(c_VnCpuSpeedCalcParams) == 16, "c_VnCpuSpeedCalcParams layout");

inline constexpr const char* kVnCpuService = "vncpu";
inline constexpr const char* kVnCpuDisplayName = "Vastel Cpu Diagnostics";
inline constexpr const char* kVnCpuDeviceName = "vncpuDevice0";
inline constexpr const char* kVnCpuNtDevice = "\\\\.\\vncpuDevice0";
inline constexpr const char* kVnCpu9xDevice = "\\\\.\\vn_cpu.VXD";
inline constexpr const char* kVnCpu9xFile = "vn_cpu.vxd";
inline constexpr uint16_t kVnCpuVersionMajor = 1, kVnCpuVersionMinor = 0;

enum : uint32_t {
    VNCPU_GET_VERSION = 0x22245C,
    VNCPU_SPEED_COUNTERS = 0x222460,
    VNCPU_SPEED_COUNTERS_ALT = 0x222464,
    VNCPU_READ_INDEXED = 0x222480,
    VNCPU_WRITE_INDEXED = 0x222484,
    VNCPU_READ_PORT = 0x222488,
    VNCPU_WRITE_PORT = 0x22248C,
    VNCPU_READ_CR0 = 0x222490,
    VNCPU_WRITE_CR0 = 0x222494,
    VNCPU_READ_MSR = 0x222498,
    VNCPU_WRITE_MSR = 0x22249C,
    VNCPU_FLUSH_CACHES = 0x2224A0,
    VNCPU_READ_CR4 = 0x2224A4,
    VNCPU_WRITE_CR4 = 0x2224A8,
};

class c_VnCpuService {
public:
    // 1 when an instance exists or one was made and opened; 0 when opening
    // failed (the instance stays, closed, until DestroyInstance).
    static int CreateInstance();
    // The instance; without one, a closed object whose calls fail.
    static c_VnCpuService& Instance();
    static bool Exists();
    static void DestroyInstance();

    c_VnCpuService() = default;
    ~c_VnCpuService() { Close(); }
    c_VnCpuService(const c_VnCpuService&) = delete;
    c_VnCpuService& operator=(const c_VnCpuService&) = delete;

    uint32_t Open();
    uint32_t Close();
    bool IsOpen() const { return m_hDevice != plat::kInvalidHandle; }

    uint32_t GetDriverVersion(uint16_t* major, uint16_t* minor);
    uint32_t ReadSpeedCounters(c_VnCpuSpeedCalcParams* params);
    uint32_t ReadIndexedByte(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t* value);
    uint32_t WriteIndexedByte(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t value);
    // The 9x family's single-port requests; on Windows NT they answer 0
    // without a call.
    uint32_t ReadPortByte(uint16_t port, uint8_t* value);
    uint32_t ReadPortByteEx(uint16_t port, uint8_t* value, uint32_t* status);
    uint32_t WritePortByte(uint16_t port, uint8_t value);
    uint32_t ReadCR0(uint32_t* value);
    uint32_t WriteCR0(uint32_t value);
    uint32_t ReadCR4(uint32_t* value);
    uint32_t WriteCR4(uint32_t value);
    uint32_t ReadMsr(uint32_t index, uint32_t* high, uint32_t* low);
    uint32_t WriteMsr(uint32_t index, uint32_t high, uint32_t low);
    uint32_t FlushCaches();

private:
    uint32_t Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength);

    plat::Handle m_hDevice = plat::kInvalidHandle;
    plat::Instance vxdModule_ = 0;
};
