// The audio module's private driver stand-in, "vn_audio.VXD": it answers
// the version call the module makes when it starts on a factory station of
// the 9x family. The driver's other services are not used by the module.
#include <cstring>
#include <memory>

#include "platform/devices.h"

namespace {

constexpr uint32_t kVersionCode = 0x8001;
constexpr uint32_t kVersion = 201;

class AudioDriver : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code != kVersionCode) return plat::kNtInvalidDeviceRequest;
        if (io.out_length < sizeof kVersion || !io.buffer) return plat::kNtBufferTooSmall;
        std::memcpy(io.buffer, &kVersion, sizeof kVersion);
        io.information = sizeof kVersion;
        return plat::kNtSuccess;
    }
};

struct Registration {
    Registration() { plat::device_register_standin("vn_audio.VXD", std::make_shared<AudioDriver>()); }
    ~Registration() { plat::device_delete("\\Device\\vn_audio.VXD"); }
};
Registration g_registration;

}  // namespace
