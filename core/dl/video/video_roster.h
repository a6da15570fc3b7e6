// The video module's test table: the tests of the first graphics
// controller, in the order of their ids; rows that only some families or
// settings have carry their condition.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kVideoTests;
