/*
 * Soaks by sleeping alone: a true from Sleep is the sole way out of the loop, so no run posts a
 * pass.
 */
#include "sample_soak.h"

namespace {

constexpr uint32_t kSoakStepMs = 500;

}  // namespace

bool SoakTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register();
}

bool SoakTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    while (!Sleep(kSoakStepMs)) {
    }
    PostTestAborted();
    FreeMessageArea();
    return true;
}
