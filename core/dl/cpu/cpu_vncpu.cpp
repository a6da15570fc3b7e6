/*
 * Packs each request to the processor driver into a fixed byte layout, sends it through Control
 * and unpacks the reply. CreateInstance makes the one shared object and opens the device, Instance
 * hands it out and DestroyInstance closes it through the destructor. Open and the port requests
 * take different ways on Windows NT and the 9x family. The object keeps just the device handle
 * and, on 9x, a module it may have loaded, and has no lock of its own.
 */
#include "cpu_vncpu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kDeleteOnClose = 0x04000000u;
constexpr uint32_t kRegisterBlock = 80;
constexpr int kCalibrationCpuType = 20;

c_VnCpuService* g_instance = nullptr;

bool IsNt() { return GetWindowsVersion() == 2; }

void put32(uint8_t* b, size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
// Copying the bytes lets a value sit at any offset, such as the port status at byte 3, without an
// unaligned access.
uint32_t get32(const uint8_t* b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}

}  // namespace

int c_VnCpuService::CreateInstance() {
    if (g_instance) return 1;
    g_instance = new (std::nothrow) c_VnCpuService;
    if (!g_instance) return 0;
    return g_instance->Open() == 0 ? 1 : 0;
}

c_VnCpuService& c_VnCpuService::Instance() {
    // Instance does not open this fallback, so its handle is invalid and a caller without an
    // instance gets an error code instead of a null reference.
    static c_VnCpuService closed;
    return g_instance ? *g_instance : closed;
}

bool c_VnCpuService::Exists() { return g_instance != nullptr; }

void c_VnCpuService::DestroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

uint32_t c_VnCpuService::Open() {
    if (IsNt()) {
        m_hDevice = plat::device_open(kVnCpuNtDevice, kGenericReadWrite, kShareReadWrite, kOpenExisting, 0);
    } else {
        m_hDevice = plat::device_open(kVnCpu9xDevice, 0, 0, kOpenExisting, kDeleteOnClose);
        // The 9x family loads a virtual device at its first open and keeps it
        // while the handle is open.
        if (m_hDevice == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound) {
            vxdModule_ = plat::module_load(kVnCpu9xFile);
            if (vxdModule_) m_hDevice = plat::device_open(kVnCpu9xDevice, 0, 0, kOpenExisting, kDeleteOnClose);
        }
    }
    if (m_hDevice != plat::kInvalidHandle) return 0;
    // The error is taken before module_free, which could replace it.
    const uint32_t error = plat::last_error();
    if (vxdModule_) {
        plat::module_free(vxdModule_);
        vxdModule_ = 0;
    }
    return error ? error : plat::kErrFileNotFound;
}

uint32_t c_VnCpuService::Close() {
    if (m_hDevice == plat::kInvalidHandle) return 0;
    // A failed close keeps the handle and the module, so Close can be called again; the module is
    // freed only once the handle is gone.
    if (!plat::device_close(m_hDevice)) return plat::last_error();
    m_hDevice = plat::kInvalidHandle;
    if (vxdModule_) {
        plat::module_free(vxdModule_);
        vxdModule_ = 0;
    }
    return 0;
}

uint32_t c_VnCpuService::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) {
    uint32_t returned = 0;
    if (plat::device_control(m_hDevice, code, in, inLength, out, outLength, &returned)) return 0;
    const uint32_t error = plat::last_error();
    // A failure for which the system left no error code becomes a general failure, since 0 means
    // success to the callers.
    return error ? error : plat::kErrGenFailure;
}

uint32_t c_VnCpuService::GetDriverVersion(uint16_t* major, uint16_t* minor) {
    uint8_t version[4] = {};
    // On NT the same four bytes serve as input and output, while 9x gets no input; either way the
    // reply holds major, then minor, 2 bytes each.
    const uint32_t result =
        IsNt() ? Control(VNCPU_GET_VERSION, version, sizeof version, version, sizeof version)
               : Control(VNCPU_GET_VERSION, nullptr, 0, version, sizeof version);
    if (result == 0) {
        std::memcpy(major, version, 2);
        std::memcpy(minor, version + 2, 2);
    }
    return result;
}

uint32_t c_VnCpuService::ReadSpeedCounters(c_VnCpuSpeedCalcParams* params) {
    char cpuType[kRegisterBlock + 1] = {};
    GetSavedZVXItemEx("System", "CpuType", cpuType, sizeof cpuType);
    cpuType[sizeof cpuType - 1] = '\0';
    // A CpuType item of 20 selects the other counter request; an empty or non-numeric item makes
    // atoi answer 0 and so selects the usual one.
    const uint32_t code =
        std::atoi(cpuType) == kCalibrationCpuType ? VNCPU_SPEED_COUNTERS_ALT : VNCPU_SPEED_COUNTERS;
    uint8_t raw[16] = {};
    const uint32_t result = Control(code, nullptr, 0, raw, sizeof raw);
    // Each counter arrives high half first: bytes 0 and 4 hold the halves of First, bytes 8 and 12
    // those of Second.
    if (result == 0)
        *params = {c_UnsignedHugeInteger(get32(raw, 0), get32(raw, 4)),
                   c_UnsignedHugeInteger(get32(raw, 8), get32(raw, 12))};
    return result;
}

uint32_t c_VnCpuService::ReadIndexedByte(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t* value) {
    // The request has the index port at 0, the data port at 2 and the index at 4; byte 5 is where
    // a write puts its value and stays 0 here.
    uint8_t in[6] = {};
    std::memcpy(in, &indexPort, 2);
    std::memcpy(in + 2, &dataPort, 2);
    in[4] = index;
    uint8_t out[4] = {};
    const uint32_t result = Control(VNCPU_READ_INDEXED, in, sizeof in, out, sizeof out);
    if (result == 0) *value = out[0];
    return result;
}

uint32_t c_VnCpuService::WriteIndexedByte(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t value) {
    uint8_t in[6] = {};
    std::memcpy(in, &indexPort, 2);
    std::memcpy(in + 2, &dataPort, 2);
    in[4] = index;
    in[5] = value;
    return Control(VNCPU_WRITE_INDEXED, in, sizeof in, nullptr, 0);
}

uint32_t c_VnCpuService::ReadPortByte(uint16_t port, uint8_t* value) {
    // On NT the 0 comes with *value as the caller left it, so it must not be taken for a port
    // reading.
    if (IsNt()) return 0;
    uint8_t in[7] = {};
    std::memcpy(in, &port, 2);
    in[2] = *value;
    uint8_t out[4] = {};
    const uint32_t result = Control(VNCPU_READ_PORT, in, sizeof in, out, sizeof out);
    if (result == 0) *value = out[0];
    return result;
}

uint32_t c_VnCpuService::ReadPortByteEx(uint16_t port, uint8_t* value, uint32_t* status) {
    if (IsNt()) return 0;
    // One buffer both ways: the driver leaves its status at byte 3.
    uint8_t io[7] = {};
    std::memcpy(io, &port, 2);
    io[2] = *value;
    // The reply overwrites the request in place: the value read comes back at byte 0, where the
    // port's low byte was sent.
    const uint32_t result = Control(VNCPU_READ_PORT, io, sizeof io, io, sizeof io);
    if (result == 0) {
        *value = io[0];
        *status = get32(io, 3);
    } else {
        *status = 1;
    }
    return result;
}

uint32_t c_VnCpuService::WritePortByte(uint16_t port, uint8_t value) {
    if (IsNt()) return 0;
    uint8_t in[7] = {};
    std::memcpy(in, &port, 2);
    in[2] = value;
    return Control(VNCPU_WRITE_PORT, in, sizeof in, nullptr, 0);
}

uint32_t c_VnCpuService::ReadCR0(uint32_t* value) {
    uint8_t io[4] = {};
    const uint32_t result = Control(VNCPU_READ_CR0, io, sizeof io, io, sizeof io);
    if (result == 0) *value = get32(io, 0);
    return result;
}

uint32_t c_VnCpuService::WriteCR0(uint32_t value) {
    uint8_t in[4], out[4] = {};
    put32(in, 0, value);
    return Control(VNCPU_WRITE_CR0, in, sizeof in, out, sizeof out);
}

uint32_t c_VnCpuService::ReadCR4(uint32_t* value) {
    uint8_t io[4] = {};
    const uint32_t result = Control(VNCPU_READ_CR4, io, sizeof io, io, sizeof io);
    if (result == 0) *value = get32(io, 0);
    return result;
}

uint32_t c_VnCpuService::WriteCR4(uint32_t value) {
    uint8_t in[4], out[4] = {};
    put32(in, 0, value);
    return Control(VNCPU_WRITE_CR4, in, sizeof in, out, sizeof out);
}

uint32_t c_VnCpuService::ReadMsr(uint32_t index, uint32_t* high, uint32_t* low) {
    // The halves come back at bytes 0 and 4, while WriteMsr sends them at 4 and 8, behind the
    // index.
    uint8_t in[kRegisterBlock] = {}, out[kRegisterBlock] = {};
    put32(in, 0, index);
    const uint32_t result = Control(VNCPU_READ_MSR, in, sizeof in, out, sizeof out);
    if (result == 0) {
        *high = get32(out, 0);
        *low = get32(out, 4);
    }
    return result;
}

uint32_t c_VnCpuService::WriteMsr(uint32_t index, uint32_t high, uint32_t low) {
    uint8_t in[kRegisterBlock] = {}, out[kRegisterBlock] = {};
    put32(in, 0, index);
    put32(in, 4, high);
    put32(in, 8, low);
    return Control(VNCPU_WRITE_MSR, in, sizeof in, out, sizeof out);
}

uint32_t c_VnCpuService::FlushCaches() {
    // The request carries no arguments, but goes out with the same two 80-byte blocks as the MSR
    // requests.
    uint8_t in[kRegisterBlock] = {}, out[kRegisterBlock] = {};
    return Control(VNCPU_FLUSH_CACHES, in, sizeof in, out, sizeof out);
}
