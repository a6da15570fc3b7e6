// The modem module's test table: the tests of a modem, each where its
// model's row has it.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kModemTests;
