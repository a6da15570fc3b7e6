// The sample module's test tables, one per kind of port: adding a test
// touches a table and one new class.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kFirstPortTests;
extern const DLTestTable kSecondPortTests;
