// The maker's BIOS battery services (interrupt 15h E84Ch, the battery
// command channel, and E84Fh, status and charge control). Only machines
// whose firmware offers them (the machine's power back end says so) get an
// open access; elsewhere every call answers as without a driver.
#pragma once
#include <cstdint>

#include "platform/machine.h"

class CBiosAccess {
public:
    CBiosAccess();
    CBiosAccess(const CBiosAccess&) = delete;
    CBiosAccess& operator=(const CBiosAccess&) = delete;

    bool IsOpen() const { return open_; }
    // 0 when the call was carried out (the block holds the answer), 1 when
    // there is no access or the call failed.
    uint32_t CallInt15(plat::BiosRegs& regs);
    // E84Ch up to 10 attempts; AH of the last (0 success), 255 without access.
    uint8_t CallBatteryFunction(uint8_t first, uint8_t address, uint8_t inLength, uint8_t outLength,
                                const uint8_t* in, uint8_t* out);
    // E84Fh with sub-function and battery number: 0 when the call was
    // carried out (success is carry clear and AH 0, *regs tells).
    uint32_t StatusCall(uint8_t subFunction, uint8_t batteryNumber, plat::BiosRegs* regs);

private:
    bool open_ = false;
};

// A BIOS of another maker carries this text in its upper 128 KB.
bool HasForeignBiosSignature(const uint8_t* rom, size_t length);
