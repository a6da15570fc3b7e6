// The printer module's test table: the tests of a printer queue.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kPrinterTests;
