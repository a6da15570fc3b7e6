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
#include "print_test.h"
#include "probe_session.h"

namespace {

void run(PrinterTest& test, ZVXErrorEventList& errors) {
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
    request.window = front.window();
    request.recordNumber = 3;
    request.testMode = kDLModeUnattended;
    request.errorList = errors.RequestHandle();
    DLReply reply = fwtest::make_reply();
    const size_t before = errors.Count();
    char name[128] = {};
    test.GetLibrary()->LoadModuleString(test.GetNameId(), name, sizeof name);
    const char* keyword = test.GetDevice()->GetKeyword();
    if (!test.Launch(&request, &reply)) {
        std::printf("test %s %s not launched\n", keyword, name);
        return;
    }
    front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
    plat::pump_messages();
    for (const fwtest::Received& r : front.of(WM_DL_PROMPT_YES_NO)) std::printf("prompt %s\n", r.text.c_str());
    const char* verdict = !front.of(WM_DL_TEST_PASSED).empty()    ? "passed"
                          : !front.of(WM_DL_TEST_ABORTED).empty() ? "aborted"
                                                                  : "failed";
    std::printf("test %s %s %s", keyword, name, verdict);
    if (errors.Count() > before) std::printf(" %d", errors.At(errors.Count() - 1)->GetErrorNumber());
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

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
            if (auto* t = dynamic_cast<PrinterTest*>(d->GetTest(id))) run(*t, errors);
    end_probe(library, errors);
    return 0;
}
