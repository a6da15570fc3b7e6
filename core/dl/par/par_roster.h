// The parallel module's test table: the tests of a port, with nothing
// attached, with the loop-back plug and on the two active fixtures.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kParPortTests;
