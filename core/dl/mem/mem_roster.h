// The memory module's test table: the tests of the memory device, in the
// order of their ids.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kMemoryTests;
