// The audio module's test tables, one per kind of device: a row a test, in
// the order the tests get their ids.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kWaveOutputTests;
extern const DLTestTable kWaveInputTests;
extern const DLTestTable kMidiOutputTests;
extern const DLTestTable kMixerTests;
extern const DLTestTable kMpegTests;
