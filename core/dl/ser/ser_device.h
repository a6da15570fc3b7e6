// One serial or infrared port that identification found: its device node,
// its table of tests (ser_roster.h), its Super I/O controller, the handle a
// test opens and the UART registers a test saves before it changes the UART.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "platform/comm.h"

class IOController;

class SerialDevice : public DiagnosticDevice {
public:
    using DiagnosticDevice::DiagnosticDevice;
    void SetKind(int32_t kind) { kind_ = kind; }
    int32_t GetKind() const { return kind_; }
    void SetComNumber(int32_t n) { comNumber_ = n; }
    int32_t GetComNumber() const { return comNumber_; }
    void SetBaseAddress(uint32_t base) { base_ = base; }
    uint32_t GetBaseAddress() const { return base_; }
    void SetErrorFamily(uint16_t family) { errorFamily_ = family; }
    uint16_t GetErrorFamily() const { return errorFamily_; }

private:
    int32_t kind_ = 0;  // 0 serial, 1 infrared
    int32_t comNumber_ = 0;
    uint32_t base_ = 0;
    uint16_t errorFamily_ = 0;
};

// The handle field's mark of a port found in use at identification.
inline constexpr plat::CommHandle kSerPortInUse = 0xFFFFFFFFu;

class SerialPort : public SerialDevice {
public:
    SerialPort(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests);
    ~SerialPort() override;
    // The rows of the port's table that apply to it; false when none does.
    bool Identify() override;

    void SetController(IOController* c) { controller_ = c; }
    IOController* GetController() const { return controller_; }
    void SetHandle(plat::CommHandle h) { handle_ = h; }
    plat::CommHandle GetHandle() const { return handle_; }
    bool IsInUse() const { return handle_ == kSerPortInUse; }
    // The UART's registers reach the port layer only at a legacy base: a
    // card's port (base 0) is never addressed there.
    bool HasUartRegisters() const { return GetBaseAddress() != 0; }

    void SaveUartRegisters();
    void RestoreUartRegisters();
    uint8_t GetSavedLineControl() const { return lcr_; }
    uint8_t GetSavedModemControl() const { return mcr_; }

private:
    uint8_t dll_ = 0, dlm_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0;
    bool saved_ = false;  // the registers above hold what a test found
    IOController* controller_ = nullptr;
    plat::CommHandle handle_ = 0;
    DLTestTable tests_;
};
