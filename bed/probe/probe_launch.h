// A probe's launch of one test as the front end does it: the operator's
// Yes played for as many questions as given, the messages of one kind
// printed as "LABEL TEXT", then "test KEYWORD NAME passed|failed|aborted
// [ERROR]".
#pragma once
#include <cstdio>

#include "error_event_list.h"
#include "front_end_double.h"
#include "platform/modules.h"

inline void launch_test(DiagnosticTest& test, int yes_answers, ZVXErrorEventList& errors, uint32_t shown,
                        const char* label) {
    fwtest::FrontEndDouble front;
    for (int i = 0; i < yes_answers; ++i) front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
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
    for (const fwtest::Received& r : front.of(shown)) std::printf("%s %s\n", label, r.text.c_str());
    const char* verdict = !front.of(WM_DL_TEST_PASSED).empty()    ? "passed"
                          : !front.of(WM_DL_TEST_ABORTED).empty() ? "aborted"
                                                                  : "failed";
    std::printf("test %s %s %s", keyword, name, verdict);
    if (errors.Count() > before) std::printf(" %d", errors.At(errors.Count() - 1)->GetErrorNumber());
    std::printf("\n");
    std::fflush(stdout);
}
