/*
 * Registration succeeds when the record gets a non-negative index. Launching runs the base
 * Execute, posts one text to the terminal and the status line, then aborts, yet Execute still
 * returns true.
 */
#include "mem_tests.h"

#include "mem_ids.h"

bool PendingMemoryTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kMemoryCategory;
    record.QuickTest = 0;
    record.LongTest = 0;
    const int32_t index = AddTestItemEx(sizeof record, record);
    SetRecordIndex(index);
    return index >= 0;
}

bool PendingMemoryTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusTty(kPendingTestText, kMaskAll);
    PostStatusLine(kPendingTestText, kMaskAll, true);
    PostTestAborted();
    FreeMessageArea();
    return true;
}
