// The drive-array module's test table: the read tests of a logical drive.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kDriveArrayTests;
