// A device's tests as one table, one row a test, handed to
// DiagnosticDevice::AddTests; and the fields of a test's record beyond the
// framework's own, handed to DiagnosticTest::RegisterRecord.
#pragma once
#include <cstdint>
#include <span>

#include "zvx_util.h"

class DiagnosticDevice;
class DiagnosticTest;
struct DLTestRow;

// Makes the row's test with its id on the device; null when it cannot.
using DLMakeTest = DiagnosticTest* (*)(const DLTestRow& row, int32_t testId, DiagnosticDevice& device);
// Whether the row's test belongs to this device at all (null: always).
using DLTestApplies = bool (*)(const DiagnosticDevice& device);
// The setting this machine's user has not given the row's test, which it
// cannot run without ("VSLDIAG_ALLOW_HW_WRITES=1", "root"); null when it
// may run. Asked at each launch: a withheld test is not started, and the
// front end names it with the setting instead of counting it.
using DLTestWithheld = const char* (*)(const DiagnosticDevice& device);

struct DLTestRow {
    uint32_t keywordId;  // string id of the test's keyword
    uint32_t nameId;     // string id of its title
    bool quick;          // selected by a quick run
    bool complete;       // selected by a complete (long) run
    DLMakeTest make;
    DLTestApplies when = nullptr;
    DLTestWithheld withheld = nullptr;
};
using DLTestTable = std::span<const DLTestRow>;

// The usual maker: the test's constructor takes (name id, keyword id, test
// id, the device as the module's own device type).
template <class Test, class Device = DiagnosticDevice>
DiagnosticTest* MakeTest(const DLTestRow& row, int32_t testId, DiagnosticDevice& device) {
    return new Test(row.nameId, row.keywordId, testId, static_cast<Device*>(&device));
}

// The withheld rule of a test that writes the machine's ports, CMOS or
// clock: the hardware-write setting while the machine refuses such writes.
const char* DLNeedsHardwareWrites(const DiagnosticDevice& device);

// What a test's record says beyond the framework's fields; quick and
// complete come from the test's row.
struct DLTestRecordFields {
    uint32_t categoryMask = 0;
    uint32_t userLevels = ZVX_UL_ALL;
    bool interactive = false;
    bool remote = false;       // listed in the remote file and runnable from a remote list
    bool window = false;       // needs a window of its own
    bool media = false;        // needs a medium in the drive
    bool multiThread = true;   // may run beside other tests
    uint32_t multiTaskMask = 0;
    int32_t parameterOffset = -1;  // its controls in the parameter area; none below 0
    int32_t icon = 0;
};
