// The network module's test table: every test an adapter may be offered,
// in the order they are created; each row applies where the adapter's
// selection (SelectNetTests) holds its kind.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kNetAdapterTests;
