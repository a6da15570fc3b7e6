// One printer queue: its node of the test tree, the queue's name the test
// page is sent to, and the table of tests the library gives it.
#pragma once
#include <cstdint>
#include <string>

#include "dl_device.h"

class PrinterDevice : public DiagnosticDevice {
public:
    PrinterDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                  DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests);
    bool Identify() override;

    uint16_t GetErrorFamily() const { return errorFamily_; }
    void SetErrorFamily(uint16_t family) { errorFamily_ = family; }
    const char* GetPrinterName() const { return name_.c_str(); }
    void SetPrinterName(const char* name);

private:
    DLTestTable tests_;
    uint16_t errorFamily_ = 0;
    std::string name_;
};
