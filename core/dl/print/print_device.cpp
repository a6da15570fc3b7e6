/*
 * Keeps a printer queue's name and its test table, which Identify adds once the base class has
 * identified the device.
 */
#include "print_device.h"

#include <cstring>

#include "print_ids.h"

PrinterDevice::PrinterDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex), tests_(tests) {
    AddOutlineNode(kPrintCategory);
}

// Reads at most kPrintNameSize characters, so a name filling its buffer needs no terminating zero.
void PrinterDevice::SetPrinterName(const char* name) { name_.assign(name, strnlen(name, kPrintNameSize)); }

bool PrinterDevice::Identify() {
    DiagnosticDevice::Identify();
    return AddTests(tests_);
}
