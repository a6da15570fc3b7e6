// The processor driver stand-in: "\Device\vncpuDevice0" with the link
// "vncpuDevice0" (the NT driver, vncpu.so), or "VN_CPU.VXD" (the 9x device,
// vn_cpu.vxd), version 1.0.
//
// Every request acts on the processor the calling thread runs on, through
// the active machine: its model-specific and control registers, cache
// control and speed counters (a cycle count and a 100 ns time base), and the
// machine's I/O ports for the indexed and single-port requests. What the
// machine cannot do fails with its status: on the host model-specific
// registers need a readable /dev/cpu/N/msr, and control registers and cache
// control never reach the processor.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "platform/standin_driver.h"
#include "platform/hardware.h"

namespace {

constexpr const char* kDeviceName = "\\Device\\vncpuDevice0";
constexpr const char* kLinkName = "\\DosDevices\\vncpuDevice0";
constexpr uint16_t kVersionMajor = 1, kVersionMinor = 0;

enum : uint32_t {
    kGetVersion = 0x22245C,
    kSpeedCounters = 0x222460,
    kSpeedCountersAlt = 0x222464,
    kReadIndexed = 0x222480,
    kWriteIndexed = 0x222484,
    kReadPort = 0x222488,
    kWritePort = 0x22248C,
    kReadCr0 = 0x222490,
    kWriteCr0 = 0x222494,
    kReadMsr = 0x222498,
    kWriteMsr = 0x22249C,
    kFlushCaches = 0x2224A0,
    kReadCr4 = 0x2224A4,
    kWriteCr4 = 0x2224A8,
};

uint32_t get32(const uint8_t* b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
uint16_t get16(const uint8_t* b, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
}
void put32(uint8_t* b, uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void put16(uint8_t* b, uint32_t at, uint16_t v) { std::memcpy(b + at, &v, 2); }

class ProcessorDriver : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        plat::Machine& m = plat::machine();
        uint8_t* b = io.buffer;
        io.information = 0;
        auto needs = [&](uint32_t in, uint32_t out) { return b && io.in_length >= in && io.out_length >= out; };
        switch (io.code) {
        case kGetVersion:
            if (!needs(0, 4)) return plat::kNtBufferTooSmall;
            put16(b, 0, kVersionMajor);
            put16(b, 2, kVersionMinor);
            return answered(io, 4);
        case kSpeedCounters:
        case kSpeedCountersAlt: {
            // One pair of counters serves both requests.
            if (!needs(0, 16)) return plat::kNtBufferTooSmall;
            uint64_t cycles = 0, time = 0;
            const uint32_t status = m.speed_counters(m.current_processor(), &cycles, &time);
            if (status != plat::kNtSuccess) return status;
            put32(b, 0, static_cast<uint32_t>(cycles >> 32));
            put32(b, 4, static_cast<uint32_t>(cycles));
            put32(b, 8, static_cast<uint32_t>(time >> 32));
            put32(b, 12, static_cast<uint32_t>(time));
            return answered(io, 16);
        }
        case kReadIndexed:
        case kWriteIndexed: {
            if (!needs(6, io.code == kReadIndexed ? 4 : 0)) return plat::kNtBufferTooSmall;
            const uint16_t index = get16(b, 0), data = get16(b, 2);
            const uint8_t reg = b[4], value = b[5];
            if (!m.port_write(index, 1, reg)) return plat::kNtUnsuccessful;
            if (io.code == kWriteIndexed) return m.port_write(data, 1, value) ? plat::kNtSuccess : plat::kNtUnsuccessful;
            uint32_t v = 0;
            if (!m.port_read(data, 1, &v)) return plat::kNtUnsuccessful;
            std::memset(b, 0, 4);
            b[0] = static_cast<uint8_t>(v);
            return answered(io, 4);
        }
        case kReadPort: {
            // The status travels back at byte 3 for callers that pass one
            // buffer both ways.
            if (!needs(7, 4)) return plat::kNtBufferTooSmall;
            uint32_t v = 0;
            const bool ok = m.port_read(get16(b, 0), 1, &v);
            if (!ok) return plat::kNtUnsuccessful;
            b[0] = static_cast<uint8_t>(v);
            b[1] = b[2] = 0;
            put32(b, 3, 0);
            return answered(io, io.out_length >= 7 ? 7 : 4);
        }
        case kWritePort:
            if (!needs(7, 0)) return plat::kNtBufferTooSmall;
            return m.port_write(get16(b, 0), 1, b[2]) ? plat::kNtSuccess : plat::kNtUnsuccessful;
        case kReadCr0:
        case kReadCr4: {
            if (!needs(0, 4)) return plat::kNtBufferTooSmall;
            uint32_t v = 0;
            const uint32_t status = m.control_read(m.current_processor(), io.code == kReadCr0 ? plat::kCr0 : plat::kCr4, &v);
            if (status != plat::kNtSuccess) return status;
            put32(b, 0, v);
            return answered(io, 4);
        }
        case kWriteCr0:
        case kWriteCr4:
            if (!needs(4, 0)) return plat::kNtBufferTooSmall;
            return m.control_write(m.current_processor(), io.code == kWriteCr0 ? plat::kCr0 : plat::kCr4,
                                   get32(b, 0));
        case kReadMsr: {
            if (!needs(4, 8)) return plat::kNtBufferTooSmall;
            uint64_t v = 0;
            const uint32_t status = m.msr_read(m.current_processor(), get32(b, 0), &v);
            if (status != plat::kNtSuccess) return status;
            put32(b, 0, static_cast<uint32_t>(v >> 32));
            put32(b, 4, static_cast<uint32_t>(v));
            return answered(io, io.out_length < 80 ? io.out_length : 80);
        }
        case kWriteMsr: {
            if (!needs(12, 0)) return plat::kNtBufferTooSmall;
            const uint64_t v = static_cast<uint64_t>(get32(b, 4)) << 32 | get32(b, 8);
            return m.msr_write(m.current_processor(), get32(b, 0), v);
        }
        case kFlushCaches:
            return m.cache_flush(m.current_processor());
        default:
            return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    static uint32_t answered(plat::IoControl& io, uint32_t bytes) {
        io.information = bytes;
        return plat::kNtSuccess;
    }
};

}  // namespace

VSL_STANDIN_DRIVER(ProcessorDriver, "VN_CPU.VXD", kDeviceName, kLinkName)
