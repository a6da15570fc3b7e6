// A module's test launched as the front end launches it, to a front-end
// double, and run to its end: the sequence every module's fixture repeats.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "dl_test_base.h"
#include "front_end_double.h"
#include "front_end_stub.h"

namespace fwtest {

// Request 3 of the test to the front in the mode and of the type, reporting
// into the error list; false, and a failure, when it would not launch.
inline bool launch_to(DiagnosticTest* test, FrontEndDouble& front, uint32_t errorList, DLReply& reply,
                      int32_t mode = kDLModeUnattended, int32_t type = kDLTestQuick) {
    if (!test) return false;
    DLRequest request = make_request(DL_LAUNCH_TEST, test->GetDevice()->GetDeviceId(), test->GetTestId());
    request.window = front.window();
    request.recordNumber = 3;
    request.testMode = mode;
    request.testType = type;
    request.errorList = errorList;
    reply = make_reply();
    if (!test->Launch(&request, &reply)) {
        ADD_FAILURE() << "not launched";
        return false;
    }
    return true;
}

// The launched test to its end, and the messages it left.
inline void finish(FrontEndDouble& front, const DLReply& reply) {
    front.run_until_ended(read_block(reply.threadData).threadHandle);
    plat::pump_messages();
}

// What the front was told of the test's end, into the outcome's `passed`
// and `aborted`.
template <class O>
void read_outcome(const FrontEndDouble& front, O& out) {
    out.passed = !front.of(WM_DL_TEST_PASSED).empty();
    out.aborted = !front.of(WM_DL_TEST_ABORTED).empty();
}

struct Outcome {
    bool passed = false, aborted = false;
};
// Runs the test unattended to a front of its own.
inline Outcome run_unattended(DiagnosticTest* test, uint32_t errorList) {
    Outcome out;
    FrontEndDouble front;
    DLReply reply;
    if (!launch_to(test, front, errorList, reply)) return out;
    finish(front, reply);
    read_outcome(front, out);
    return out;
}

}  // namespace fwtest
