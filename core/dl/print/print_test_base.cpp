/*
 * Registers a printer test's record, overwriting the caller's category with the module's.
 */
#include "print_test_base.h"

#include "print_ids.h"

bool PrintTest::Register(DLTestRecordFields fields) {
    fields.categoryMask = kPrintCategory;
    return RegisterRecord(fields);
}
