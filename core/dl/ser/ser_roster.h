// The serial module's test table: the tests of a port, each for the ports
// it can run on.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kSerPortTests;
