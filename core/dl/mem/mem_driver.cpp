/*
 * Sends requests to the memory driver and picks answers out of fixed reply offsets. The other
 * functions go through MemDriverRequest, except DriverCommandValue, which fills the reply itself.
 * No call result is examined, so a caller learns of a failure only from the reply words.
 */
#include "mem_driver.h"

#include "platform/devices.h"

void MemDriverRequest(plat::Handle driver, uint32_t code, MemDrvBuffer& request, MemDrvBuffer& reply, bool nt,
                      bool passInput) {
    if (driver == plat::kInvalidHandle || driver == 0) return;
    if (nt) std::memset(reply.bytes, 0, sizeof reply.bytes);
    reply.set_word(0, kMemDrvUnanswered);
    uint32_t returned = 0;
    plat::device_control(driver, code, passInput ? request.bytes : nullptr, passInput ? kMemDrvBufferSize : 0,
                         reply.bytes, kMemDrvBufferSize, &returned);
}

void DriverCommand(plat::Handle driver, uint32_t code, bool nt) {
    MemDrvBuffer request, reply;
    MemDriverRequest(driver, code, request, reply, nt);
}

uint32_t DriverCommandValue(plat::Handle driver, uint32_t code, uint32_t value, bool nt) {
    MemDrvBuffer request, reply;
    if (driver == plat::kInvalidHandle || driver == 0) return 0;
    reply.set_word(0, kMemDrvUnanswered);
    // A reply that the call leaves untouched answers this same value for MEMDRV_SET_WINDOW, and 0
    // for other codes.
    if (code == MEMDRV_SET_WINDOW) reply.set_word(4, value);
    // The window travels in the reply, which buffered transfer does not pass
    // in: put it into the request as well, where a driver sees it.
    if (code == MEMDRV_SET_WINDOW) request.set_word(4, value);
    uint32_t returned = 0;
    plat::device_control(driver, code, request.bytes, kMemDrvBufferSize, reply.bytes, kMemDrvBufferSize, &returned);
    (void)nt;
    return reply.word(4);
}

uint32_t ReadCr0(plat::Handle driver, bool nt) {
    MemDrvBuffer request, reply;
    if (nt) request.set_word(0, kMemDrvUnanswered);
    MemDriverRequest(driver, MEMDRV_READ_CR0, request, reply, nt);
    // Without the tag the word at +8 is no CR0 value. An unsent request leaves the reply zeroed,
    // so it also answers 0.
    return reply.word(0) == kMemDrvCr0Tag ? reply.word(8) : 0;
}

void WriteCr0(plat::Handle driver, uint32_t value, bool nt) {
    MemDrvBuffer request, reply;
    // NT takes the value at +4, behind the preset first word; 9x takes it at +0.
    request.set_word(nt ? 4 : 0, value);
    if (nt) request.set_word(0, kMemDrvUnanswered);
    MemDriverRequest(driver, MEMDRV_WRITE_CR0, request, reply, nt);
}

uint32_t ReadDriverVersion(plat::Handle driver, bool nt) {
    MemDrvBuffer request, reply;
    // 9x reads what a failed request leaves as 0.0, as NT does.
    std::memset(reply.bytes, 0, sizeof reply.bytes);
    // Input is passed on 9x only. Version 2.0 comes back as 0x00020000.
    MemDriverRequest(driver, MEMDRV_VERSION, request, reply, nt, !nt);
    return reply.word(8);
}
