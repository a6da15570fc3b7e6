/*
 * Holds one modem on a COM port: the row of its model, its port handle and timeouts, and the test
 * table that Identify registers. The row is looked up once, in the constructor, and the commands
 * are read from it. The port handle is passed in from outside, and whoever closes that port must
 * set the handle to zero first, or the destructor closes it a second time.
 */
#include "modem_device.h"

#include <cstdio>

#include "modem_port.h"
#include "zvx_util.h"

ModemDevice::ModemDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, uint16_t model, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      row_(ModemModelRowOf(model)), tests_(tests) {
    if (row_.index != kUnknownModel && library) SetDescription(ModemText(*library, row_.nameId).substr(0, 80).c_str());
    AddOutlineNode(kModemCategory);
}

ModemDevice::~ModemDevice() {
    if (port_) plat::comm_close(port_);
    port_ = 0;
}

void ModemDevice::SetPortNumber(uint16_t n) {
    portNumber_ = n;
    // The BIOS data area at segment 0x40 starts with the COM ports' I/O bases, one word each, so
    // COM3 reads offset 4. Number 0 means no port and gives base 0.
    portBase_ = n ? Zvx_PeekWord(0x40, uint16_t(2 * (n - 1))) : 0;
}

void ModemDevice::GetRateCommand(uint32_t rate, char* buffer, size_t length) const {
    int slot = kSlotRate14400;
    switch (rate) {
    case 2400: slot = 3; break;
    case 4800: slot = 4; break;
    case 9600: slot = 5; break;
    case 19200: slot = 7; break;
    case 28800: slot = 8; break;
    case 33600: slot = 9; break;
    case 56000: slot = 10; break;
    default: break;
    }
    if (!length) return;
    std::snprintf(buffer, length, "%s", GetCommand(slot));
}

bool ModemDevice::SetPortTimeouts(int64_t interval, int64_t multiplier, int64_t constant, int64_t writeMultiplier,
                                  int64_t writeConstant) {
    // The arguments are 64 bits wide so that -1 can mean keep, while 0xFFFFFFFF, a valid 32-bit
    // timeout, is still stored.
    auto keep = [](uint32_t& field, int64_t v) {
        if (v != -1) field = uint32_t(v);
    };
    keep(timeouts_.read_interval, interval);
    keep(timeouts_.read_multiplier, multiplier);
    keep(timeouts_.read_constant, constant);
    keep(timeouts_.write_multiplier, writeMultiplier);
    keep(timeouts_.write_constant, writeConstant);
    return plat::comm_set_timeouts(port_, timeouts_);
}

bool ModemDevice::Identify() {
    DiagnosticDevice::Identify();
    return AddTests(tests_);
}

IsdnDevice::IsdnDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    AddOutlineNode(kModemCategory);
}
