// The modem device, a modem on a COM port with the row of its model and the
// table of tests the library gives it, and the ISDN adapter's device.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "modem_models.h"
#include "platform/comm.h"
#include "platform/sync.h"

class ModemDevice : public DiagnosticDevice {
public:
    ModemDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, uint16_t model, DLTestTable tests);
    ~ModemDevice() override;
    // The tests of its table that its model has.
    bool Identify() override;

    plat::CommHandle GetPortHandle() const { return port_; }
    void SetPortHandle(plat::CommHandle h) { port_ = h; }
    plat::Handle GetRingDetectHandle() const { return ringDetect_; }
    void SetRingDetectHandle(plat::Handle h) { ringDetect_ = h; }
    void SetPortNumber(uint16_t n);
    uint16_t GetPortNumber() const { return portNumber_; }
    uint32_t GetPortBase() const { return portBase_; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    void SetErrorFamily(uint16_t f) { errorFamily_ = f; }
    uint16_t GetModelIndex() const { return row_.index; }
    uint32_t GetMaxRate() const { return row_.maxRate; }
    uint32_t GetDefaultVariant() const { return row_.variantId; }
    const char* GetCommand(int slot) const { return row_.commands[size_t(slot)]; }
    void GetRateCommand(uint32_t rate, char* buffer, size_t length) const;
    uint16_t GetTestMask() const { return row_.testMask; }
    // -1 keeps a kept value; the record is then applied to the port.
    bool SetPortTimeouts(int64_t interval, int64_t multiplier, int64_t constant, int64_t writeMultiplier,
                         int64_t writeConstant);

private:
    plat::CommHandle port_ = 0;
    plat::Handle ringDetect_ = plat::kInvalidHandle;
    ModemModelRow row_;
    DLTestTable tests_;
    uint16_t portNumber_ = 0;
    uint32_t portBase_ = 0;
    uint16_t errorFamily_ = 0;
    plat::CommTimeouts timeouts_;
};

class IsdnDevice : public DiagnosticDevice {
public:
    IsdnDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex);
    void SetErrorFamily(uint16_t f) { errorFamily_ = f; }
    uint16_t GetErrorFamily() const { return errorFamily_; }

private:
    uint16_t errorFamily_ = 0;
};
