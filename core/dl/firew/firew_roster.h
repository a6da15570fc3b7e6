// The IEEE 1394 module's test table: the tests of an adapter.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kFirewireAdapterTests;
