// The processor module's test tables, one per kind of device: a processor,
// the refresh timer, the standard CMOS, the speaker, the non-volatile
// storage and the real-time clock.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kCpuProcessorTests;
extern const DLTestTable kCpuRefreshTimerTests;
extern const DLTestTable kCpuCmosTests;
extern const DLTestTable kCpuSpeakerTests;
extern const DLTestTable kCpuNvsTests;
extern const DLTestTable kCpuClockTests;
