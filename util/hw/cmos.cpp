// CMOS, NVRAM and the real-time clock.
#include "hw/routes.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

namespace {

// Codes only the 9x device serves; the NT driver answers them as unknown.
constexpr uint32_t kReadCmosByte = vslzvx::IOCTL_VSL9X_READ_CMOS;  // 0x22002C
constexpr uint32_t kReadNvramByte = vslzvx::IOCTL_VSL9X_READ_NVRAM;  // 0x220034
// ctl_code puts the device type in the upper half and the function number from bit 2 up: 28 * 4 =
// 0x70, giving 0x220070.
constexpr uint32_t kWriteCmosByte = vslzvx::ctl_code(0x22, 28);      // 0x220070
constexpr uint32_t kReadFlatNvramByte = vslzvx::ctl_code(0x22, 29);  // 0x220074
constexpr uint32_t kWriteNvramByte = vslzvx::ctl_code(0x22, 30);     // 0x220078
constexpr uint32_t kWriteFlatNvramByte = vslzvx::ctl_code(0x22, 31); // 0x22007C
// Pins the first and last of the four computed codes, since the device knows them by value.
static_assert(kWriteCmosByte == 0x220070 && kWriteFlatNvramByte == 0x22007C);

// A result of 0 may be a stored zero or a failed request; callers cannot tell them apart.
uint8_t read_nvram(uint32_t code, uint8_t index, const char* name) {
    uint8_t reply = 0;
    if (!zvx::hw::routed_request(code, &index, sizeof index, &reply, sizeof reply, name)) return 0;
    return reply;
}

// True needs both a request that went through and a nonzero reply byte.
bool write_with_reply(uint32_t code, uint8_t index, uint8_t value, const char* name) {
    const vslzvx::FlatCmosRequest request{index, value};
    uint8_t reply = 0;
    if (!zvx::hw::routed_request(code, &request, sizeof request, &reply, sizeof reply, name)) return false;
    return reply != 0;
}

}  // namespace

extern "C" {

uint8_t Zvx_ReadFlatCMOSByte(uint8_t index) {
    // The read sends the same index and value pair as the write, with the value left at 0.
    const vslzvx::FlatCmosRequest request{index, 0};
    uint8_t reply = 0;
    if (!zvx::hw::routed_request(vslzvx::IOCTL_VSLZVX_READ_FLAT_CMOS, &request, sizeof request, &reply,
                                 sizeof reply, "Zvx_ReadFlatCMOSByte"))
        return 0;
    return reply;
}

// The NT driver sends no reply byte for this write, so there the call's own
// success is the answer.
bool Zvx_WriteFlatCMOSByte(uint8_t index, uint8_t value) {
    const vslzvx::FlatCmosRequest request{index, value};
    // Starts at 0 so that, off the NT route, a reply that never arrives counts as failure.
    uint8_t reply = 0;
    if (!zvx::hw::routed_request(vslzvx::IOCTL_VSLZVX_WRITE_FLAT_CMOS, &request, sizeof request, &reply,
                                 sizeof reply, "Zvx_WriteFlatCMOSByte"))
        return false;
    return zvx::hw::on_nt_route() || reply != 0;
}

// Argument and reply are both 16 bits wide, but only the reply's low byte is returned: 0x1234
// comes back as 0x34.
uint8_t Zvx_ReadCMOSByte(uint16_t argument) {
    uint16_t reply = 0;
    if (!zvx::hw::routed_request(kReadCmosByte, &argument, sizeof argument, &reply, sizeof reply,
                                 "Zvx_ReadCMOSByte"))
        return 0;
    return static_cast<uint8_t>(reply);
}

bool Zvx_WriteCMOSByte(uint8_t index, uint8_t value) {
    const vslzvx::FlatCmosRequest request{index, value};
    // Unlike the other byte writes, this request has no reply buffer.
    zvx::hw::routed_request(kWriteCmosByte, &request, sizeof request, nullptr, 0, "Zvx_WriteCMOSByte");
    return true;
}

uint8_t Zvx_ReadNVRAMByte(uint8_t index) { return read_nvram(kReadNvramByte, index, "Zvx_ReadNVRAMByte"); }

uint8_t Zvx_ReadFlatNVRAMByte(uint8_t index) {
    return read_nvram(kReadFlatNvramByte, index, "Zvx_ReadFlatNVRAMByte");
}

bool Zvx_WriteNVRAMByte(uint8_t index, uint8_t value) {
    return write_with_reply(kWriteNvramByte, index, value, "Zvx_WriteNVRAMByte");
}

bool Zvx_WriteFlatNVRAMByte(uint8_t index, uint8_t value) {
    return write_with_reply(kWriteFlatNvramByte, index, value, "Zvx_WriteFlatNVRAMByte");
}

// A null record fails in the device namespace, as a bad buffer does.
uint32_t Zvx_ReadRTC(RtcTime* time) {
    // Goes straight to the NT request path rather than through routed_request, and returns its
    // error code instead of a bool. One record serves as both input and output.
    return zvx::hw::nt_request(vslzvx::IOCTL_VSLZVX_READ_RTC, time, sizeof(RtcTime), time, sizeof(RtcTime),
                               "Zvx_ReadRTC");
}

uint32_t Zvx_WriteRTC(RtcTime* time) {
    // The record is the output buffer here too, so it cannot be const and may change during the
    // call.
    return zvx::hw::nt_request(vslzvx::IOCTL_VSLZVX_WRITE_RTC, time, sizeof(RtcTime), time, sizeof(RtcTime),
                               "Zvx_WriteRTC");
}

}  // extern "C"
