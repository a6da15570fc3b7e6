// The printer module's library: the machine's printer queues in the
// inventory, and a device with the test page for every queue that prints
// at 300 dpi or more and not to a file.
#pragma once
#include <cstdint>

#include "dl_library.h"
#include "platform/printing.h"

class PrinterDiagnosticLibrary : public DiagnosticLibrary {
public:
    PrinterDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply);
    bool Identify() override;

private:
    bool IdentifyPrinters();
    void AddPrinterInventory(const plat::PrinterInfo& printer);
    // The driver and port nodes under the printer's node.
    void AddPrinterLines(const plat::PrinterInfo& printer, int32_t deviceRecord);
    bool rootCreated_ = false;
    int32_t rootIndex_ = -1;
};
