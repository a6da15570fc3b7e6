// The printer module on the machine's own print queues, for the PC bed's
// printer case: the module identifies every queue, then each printer's test
// page runs as the front end launches it, the operator's "Is the test page
// printing?" answered Yes by the probe.
//
//   vsl_printprobe
//
// Prints "device KEYWORD TITLE NAME" for every printer device, "inventory
// TEXT" for each line of the printer inventory, then "prompt TEXT" for each
// question and "test KEYWORD NAME passed|failed|aborted [ERROR]" for each
// test page.
#include <cstdio>
#include <vector>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/modules.h"
#include "print_device.h"
#include "print_ids.h"
#include "print_library.h"
#include "print_test_page.h"
#include "probe_launch.h"
#include "probe_session.h"

int main() {
    if (!start_probe_libraries()) return 1;
    auto* library = new PrinterDiagnosticLibrary(kPrintModuleName, 1, plat::module_find(kPrintModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    std::vector<PrinterDevice*> printers;
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* d = dynamic_cast<PrinterDevice*>(library->GetDevice(id))) {
            std::printf("device %s %s %s\n", d->GetKeyword(), GetMsgEx(d->GetTitleHandle()), d->GetPrinterName());
            printers.push_back(d);
        }
    print_inventory(3);  // the printer category (mask 8)
    ZVXErrorEventList errors;
    for (PrinterDevice* d : printers)
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<PrinterTest*>(d->GetTest(id))) launch_test(*t, 1, errors, WM_DL_PROMPT_YES_NO, "prompt");
    end_probe(library, errors);
    return 0;
}
