// Stand-in of the ring-detect driver "\\.\vn_modem.VXD": version 100 on
// 8001h; on 8002h with the query word 7F24h it answers AAAAh while a port
// this process holds open shows its ring indicator, else 0.
#include <cstring>
#include <memory>

#include "platform/comm.h"
#include "platform/devices.h"

namespace {

constexpr uint32_t kVersionCode = 0x8001, kRingCode = 0x8002, kVersion = 100;
constexpr uint16_t kRingQuery = 0x7F24, kRing = 0xAAAA, kNoRing = 0;

class RingDetect : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code == kVersionCode) {
            if (io.out_length < sizeof kVersion) return plat::kNtBufferTooSmall;
            std::memcpy(io.buffer, &kVersion, sizeof kVersion);
            io.information = sizeof kVersion;
            return plat::kNtSuccess;
        }
        if (io.code != kRingCode) return plat::kNtInvalidDeviceRequest;
        if (io.in_length < 2 || io.out_length < 2) return plat::kNtBufferTooSmall;
        uint16_t query = 0;
        std::memcpy(&query, io.buffer, sizeof query);
        const uint16_t state = query == kRingQuery && plat::comm_ring_indicated() ? kRing : kNoRing;
        std::memcpy(io.buffer, &state, sizeof state);
        io.information = sizeof state;
        return plat::kNtSuccess;
    }
};

struct Registration {
    Registration() { plat::device_register_standin("VN_MODEM.VXD", std::make_shared<RingDetect>()); }
    ~Registration() { plat::device_delete("\\Device\\VN_MODEM.VXD"); }
};
Registration g_registration;

}  // namespace
