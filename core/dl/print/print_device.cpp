#include "print_device.h"

#include <cstring>

#include "print_ids.h"
#include "print_test.h"
#include "zvx_eng.h"

PrinterDevice::PrinterDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kPrintCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = GetTitleHandle();
    record.DataItem = GetDescriptionHandle();
    record.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

void PrinterDevice::SetPrinterName(const char* name) { name_.assign(name, strnlen(name, kPrintNameSize)); }

bool PrinterDevice::Identify() {
    DiagnosticDevice::Identify();
    const int32_t id = GetNextTestId();
    if (id < 0) return false;
    SetTest(new PrinterTest(IDS_PRINTER_TEST, IDS_KEY_PRINTER_TEST, id, this), id);
    return CreateTestRecord(id);
}
