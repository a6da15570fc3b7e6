/*
 * Registers a record in the memory category; a launch posts the unavailable text to both status
 * outputs, aborts and still returns true.
 */
#include "mem_pending.h"

#include "mem_ids.h"

bool PendingMemoryTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return RegisterRecord({.categoryMask = kMemoryCategory});
}

bool PendingMemoryTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusTty(kPendingTestText, kMaskAll);
    PostStatusLine(kPendingTestText, kMaskAll, true);
    PostTestAborted();
    FreeMessageArea();
    return true;
}
