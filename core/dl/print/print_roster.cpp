#include "print_roster.h"

#include "print_ids.h"
#include "print_test_page.h"

namespace {

// The test page needs the operator's answer: no quick or complete run selects it.
const DLTestRow kPrinter[] = {
    {IDS_KEY_PRINTER_TEST, IDS_PRINTER_TEST, false, false, MakeTest<PrinterTest, PrinterDevice>},
};

}  // namespace

const DLTestTable kPrinterTests = kPrinter;
