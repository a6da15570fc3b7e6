// The printer module's test base: a test of one printer queue, with the
// record its tests register.
#pragma once
#include <cstdint>

#include "dl_test_base.h"
#include "print_device.h"

class PrintTest : public DiagnosticTest {
public:
    PrintTest(uint32_t nameId, uint32_t keywordId, int32_t testId, PrinterDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device), printer_(device) {}

    PrinterDevice* GetPrinterDevice() const { return printer_; }

protected:
    // The record of the fields in the module's category.
    bool Register(DLTestRecordFields fields);

private:
    PrinterDevice* printer_;
};
