/*
 * Builds a serial port's device node, fills its test list and carries the UART state that tests
 * borrow and give back. A test saves the registers before changing them and restores them
 * afterwards; both steps do nothing for a port with base 0. The destructor frees the controller,
 * which the port owns, and the handle.
 */
#include "ser_device.h"

#include "ser_ids.h"
#include "superio.h"
#include "zvx_util.h"

SerialPort::SerialPort(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests)
    : SerialDevice(title, description, keyword, deviceId, library, parentRecordIndex), tests_(tests) {
    AddOutlineNode(kSerCategory);
}

SerialPort::~SerialPort() {
    delete controller_;
    controller_ = nullptr;
    // Neither 0 nor the in-use mark is an open handle, so neither may reach comm_close.
    if (handle_ != 0 && handle_ != kSerPortInUse) plat::comm_close(handle_);
    handle_ = 0;
}

void SerialPort::SaveUartRegisters() {
    if (!HasUartRegisters()) return;
    const uint16_t base = static_cast<uint16_t>(GetBaseAddress());
    ier_ = Zvx_InportByte(base + 1);
    mcr_ = Zvx_InportByte(base + 4);
    lcr_ = Zvx_InportByte(base + 3);
    // Bit 7 of the line control register switches offsets 0 and 1 to the baud divisor, so IER had
    // to be read first. With 0x03 saved, this writes 0x83 and the later write returns 0x03.
    Zvx_OutportByte(base + 3, lcr_ | 0x80);
    dll_ = Zvx_InportByte(base);
    dlm_ = Zvx_InportByte(base + 1);
    Zvx_OutportByte(base + 3, lcr_ & 0x7F);
    saved_ = true;
}

void SerialPort::RestoreUartRegisters() {
    // A test that never saved them (one through the driver alone) wrote none.
    if (!HasUartRegisters() || !saved_) return;
    // One save allows one restore; a second call writes nothing.
    saved_ = false;
    const uint16_t base = static_cast<uint16_t>(GetBaseAddress());
    Zvx_OutportByte(base + 1, ier_);
    Zvx_OutportByte(base + 4, mcr_);
    Zvx_OutportByte(base + 3, lcr_ | 0x80);
    Zvx_OutportByte(base, dll_);
    Zvx_OutportByte(base + 1, dlm_);
    Zvx_OutportByte(base + 3, lcr_ & 0x7F);
    Zvx_OutportByte(base + 3, lcr_);
}

bool SerialPort::Identify() {
    DiagnosticDevice::Identify();
    const bool result = AddTests(tests_);
    // A port left without a single test returns false, whatever AddTests reported.
    for (int32_t id = 0; id < kDLMaxTests; ++id)
        if (GetTest(id)) return result;
    return false;
}
