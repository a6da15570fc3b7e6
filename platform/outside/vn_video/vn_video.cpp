// Stand-ins of the video module's outside 9x drivers, one file each (the
// build defines which): "VN_VIDEO.VXD" reads the adapter's ROM and answers
// the BIOS-version, VESA and power requests from the active machine's
// display, "VN_VESA.VXD" hands out the monitors' EDID blocks, "VN_MTX.VXD"
// only opens. A device exists while its file is loaded.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/memory.h"

namespace {

enum : uint32_t {
    kMatroxVersion = 0x01,
    kTridentVersion = 0x02,
    kReadEdid = 0x03,
    kPowerState = 0x43,
    kVbeInfo = 0x47,
    kRomByte = 0x56,
};
constexpr uint32_t kEdidBlocks = 15, kEdidBlock = 128;

class VnVideo : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        plat::DisplayBackend& d = plat::display();
        switch (io.code) {
        case kRomByte: {
            if (io.in_length < 4 || io.out_length < 1) return plat::kNtBufferTooSmall;
            uint32_t offset;
            std::memcpy(&offset, io.buffer, 4);
            // One request a byte: the image is read once per load.
            std::lock_guard g(mu_);
            // A separate flag marks the image as read, so a display that returns an empty one is
            // not asked again; each offset then fails the range check below.
            if (!rom_read_) {
                rom_ = d.rom();
                rom_read_ = true;
            }
            if (offset >= rom_.size()) return plat::kNtInvalidParameter;
            io.buffer[0] = rom_[offset];
            io.information = 1;
            return plat::kNtSuccess;
        }
        case kTridentVersion:
        case kMatroxVersion:
            // No vendor's own firmware interface behind this display.
            return plat::kNtNotSupported;
        case kVbeInfo: {
            if (io.in_length < 20) return plat::kNtBufferTooSmall;
            const uint16_t memory = d.vbe_memory_64k();
            if (!memory) return plat::kNtNotSupported;
            std::memcpy(io.buffer, "VESA", 4);
            io.buffer[4] = 0x00, io.buffer[5] = 0x02;  // VBE 2.0
            // The memory size is stored low byte first, in 64 KB units: 16 MB is 0x0100, giving
            // 0x00 at byte 18 and 0x01 at byte 19. Byte 19 is the last one written, hence the
            // minimum input of 20.
            io.buffer[18] = uint8_t(memory), io.buffer[19] = uint8_t(memory >> 8);
            io.information = io.out_length < io.in_length ? io.out_length : io.in_length;
            return plat::kNtSuccess;
        }
        case kPowerState: {
            if (io.in_length < 4 || io.out_length < 4) return plat::kNtBufferTooSmall;
            uint32_t state;
            std::memcpy(&state, io.buffer, 4);
            d.set_power_state(state);
            // The answer shares its four bytes with the requested state, so the state must be
            // copied out before this clears them.
            std::memset(io.buffer, 0, 4);
            io.information = 4;
            return plat::kNtSuccess;
        }
        default: return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    std::mutex mu_;
    bool rom_read_ = false;
    std::vector<uint8_t> rom_;
};

class VnVesa : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code != kReadEdid) return plat::kNtInvalidDeviceRequest;
        if (io.in_length < 4) return plat::kNtBufferTooSmall;
        uint32_t address;
        std::memcpy(&address, io.buffer, 4);
        // The blocks go straight to the table at this address, not into io.buffer, so the table
        // needs room for up to 15 * 128 = 1920 bytes.
        uint8_t* table = plat::from_low_addr<uint8_t>(address);
        if (!table) return plat::kNtInvalidParameter;
        const auto blocks = plat::display().edid();
        uint32_t n = 0;
        for (; n < blocks.size() && n < kEdidBlocks; ++n) {
            // Clearing the slot first leaves zeros after a block shorter than 128 bytes; a longer
            // one is cut at 128.
            std::memset(table + n * kEdidBlock, 0, kEdidBlock);
            std::memcpy(table + n * kEdidBlock, blocks[n].data(), std::min<size_t>(blocks[n].size(), kEdidBlock));
        }
        // The count is optional: a caller with no room for it still gets its table filled and a
        // success status.
        if (io.out_length >= 4) {
            std::memcpy(io.buffer, &n, 4);
            io.information = 4;
        }
        return plat::kNtSuccess;
    }
};

class VnMtx : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl&) override { return plat::kNtInvalidDeviceRequest; }
};

#if defined(VN_VIDEO_VXD)
constexpr const char* kName = "VN_VIDEO.VXD";
using Driver = VnVideo;
#elif defined(VN_VESA_VXD)
constexpr const char* kName = "VN_VESA.VXD";
using Driver = VnVesa;
#else
constexpr const char* kName = "VN_MTX.VXD";
using Driver = VnMtx;
#endif

struct Registration {
    Registration() { plat::device_register_standin(kName, std::make_shared<Driver>()); }
    // Registration takes the bare name, while deletion needs the full device path.
    ~Registration() { plat::device_delete(std::string("\\Device\\") + kName); }
};
Registration g_registration;

}  // namespace
