// The battery module's test table: the tests of a battery.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kBatteryTests;
