// One parallel port: its node of the test tree, its table of tests
// (par_roster.h), its Super I/O controller and the registers read when it
// was found.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_device.h"
#include "superio.h"

class ParallelDevice : public DiagnosticDevice {
public:
    ParallelDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                   DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests);
    // Adds the tests of its table, unless parallel port 1 is the
    // data-collection port.
    bool Identify() override;

    uint16_t GetErrorFamily() const { return errorFamily_; }
    void SetErrorFamily(uint16_t family) { errorFamily_ = family; }
    IOController* GetController() const { return controller_.get(); }
    void SetController(IOController* controller) { controller_.reset(controller); }
    uint16_t GetBase() const { return base_; }
    void SetBase(uint16_t base) { base_ = base; }
    int32_t GetPortNumber() const { return portNumber_; }
    void SetPortNumber(int32_t number) { portNumber_ = number; }
    uint8_t GetControlValue() const { return controlValue_; }
    void SetControlValue(uint8_t v) { controlValue_ = v; }
    uint8_t GetDataValue() const { return dataValue_; }
    void SetDataValue(uint8_t v) { dataValue_ = v; }

private:
    DLTestTable tests_;
    uint16_t errorFamily_ = 4;
    std::unique_ptr<IOController> controller_;
    uint16_t base_ = 0;
    int32_t portNumber_ = 0;
    uint8_t controlValue_ = 0;
    uint8_t dataValue_ = 0;
};
