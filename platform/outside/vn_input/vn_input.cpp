// The 9x input driver stand-in, "VN_INPUT.VXD", version 106, over the
// active machine: the built-in keyboard switched off and on (0x8004,
// 0x8005; status 0 when done), and one bit of a switch register (0x8006:
// the lid switch, 0 while the cover is closed).
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "platform/input.h"

namespace {

constexpr uint32_t kVersion = 106;
constexpr uint16_t kDone = 0, kFailed = 1;

enum : uint32_t { kGetVersion = 0x8001, kDisableKeyboard = 0x8004, kEnableKeyboard = 0x8005, kReadBit = 0x8006 };

class InputDriver : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        plat::InputBackend* input = plat::input_backend();
        io.information = 0;
        switch (io.code) {
        case kGetVersion:
            if (!io.buffer || io.out_length < 4) return plat::kNtBufferTooSmall;
            std::memcpy(io.buffer, &kVersion, 4);
            io.information = 4;
            return plat::kNtSuccess;
        case kDisableKeyboard:
        case kEnableKeyboard: {
            if (!io.buffer || io.out_length < 2) return plat::kNtBufferTooSmall;
            const bool done = input && input->set_internal_keyboard(io.code == kEnableKeyboard);
            return word(io, done ? kDone : kFailed);
        }
        case kReadBit: {
            if (!io.buffer || io.in_length < 3 || io.out_length < 2) return plat::kNtBufferTooSmall;
            // The one switch register this machine wires is the lid's.
            bool closed = false;
            if (!input || !input->lid_closed(&closed)) return word(io, 1);
            return word(io, closed ? 0 : 1);
        }
        default: return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    static uint32_t word(plat::IoControl& io, uint16_t value) {
        std::memcpy(io.buffer, &value, 2);
        io.information = 2;
        return plat::kNtSuccess;
    }
};

struct Registration {
    Registration() { plat::device_register_standin("VN_INPUT.VXD", std::make_shared<InputDriver>()); }
    ~Registration() { plat::device_delete("\\Device\\VN_INPUT.VXD"); }
};
Registration g_registration;

}  // namespace
