// Port input and output, routed to the active driver.
#include "hw/routes.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

namespace {

// Port reads and writes are packed into a PortIoRequest of port, width and value and sent by
// routed_request. The exported functions pair each control code with its width of 1, 2 or 4 bytes,
// and the two must agree. A failed read returns 0, which a caller cannot tell from a port that
// really holds 0.
uint32_t port_in(uint32_t code, uint16_t port, uint32_t width, const char* name) {
    const vslzvx::PortIoRequest request{port, width, 0};
    uint32_t reply = 0;
    if (!zvx::hw::routed_request(code, &request, sizeof request, &reply, sizeof reply, name)) return 0;
    return reply;
}

// No reply buffer is passed, so the result tells only whether the request was accepted. Narrow
// values arrive already widened to 32 bits without sign.
bool port_out(uint32_t code, uint16_t port, uint32_t width, uint32_t value, const char* name) {
    const vslzvx::PortIoRequest request{port, width, value};
    return zvx::hw::routed_request(code, &request, sizeof request, nullptr, 0, name);
}

}  // namespace

extern "C" {

uint8_t Zvx_InportByte(uint16_t port) {
    return static_cast<uint8_t>(port_in(vslzvx::IOCTL_VSLZVX_READ_PORT_BYTE, port, 1, "Zvx_InportByte"));
}

uint16_t Zvx_InportWord(uint16_t port) {
    return static_cast<uint16_t>(port_in(vslzvx::IOCTL_VSLZVX_READ_PORT_WORD, port, 2, "Zvx_InportWord"));
}

uint32_t Zvx_InportLong(uint16_t port) {
    return port_in(vslzvx::IOCTL_VSLZVX_READ_PORT_LONG, port, 4, "Zvx_InportLong");
}

bool Zvx_OutportByte(uint16_t port, uint8_t value) {
    return port_out(vslzvx::IOCTL_VSLZVX_WRITE_PORT_BYTE, port, 1, value, "Zvx_OutportByte");
}

bool Zvx_OutportWord(uint16_t port, uint16_t value) {
    return port_out(vslzvx::IOCTL_VSLZVX_WRITE_PORT_WORD, port, 2, value, "Zvx_OutportWord");
}

bool Zvx_OutportLong(uint16_t port, uint32_t value) {
    return port_out(vslzvx::IOCTL_VSLZVX_WRITE_PORT_LONG, port, 4, value, "Zvx_OutportLong");
}

}  // extern "C"
