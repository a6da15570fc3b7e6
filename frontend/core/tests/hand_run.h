// A dispatcher whose records, running slots and choice state a test sets by
// hand, without modules.
#pragma once
#include <cstdio>

#include "dispatcher.h"

// Writes dispatcher state directly, so that the inherited logic can be exercised on records,
// running slots and optimization choices that no module produced. Fill comes before Running, which
// copies InteractiveTest from the record it names and then marks that record as testing.
class HandRun : public ZVXTestDispatcher {
public:
    using ZVXTestDispatcher::ZVXTestDispatcher;
    // count records "DEVn"/"Tn" of one module, device n, multi-thread.
    void Fill(int32_t count) {
        // Keyword numbers wrap at 100 but DeviceId does not: record 100 would be "DEV0" again,
        // with DeviceId 100.
        NumberOfItems = count;
        for (int32_t i = 0; i < count; ++i) {
            records_[i] = DispatcherTestRecord{};
            records_[i].TestStatus = kTestNotRun;
            std::snprintf(records_[i].DeviceKeyword, sizeof records_[i].DeviceKeyword, "DEV%d", i % 100);
            std::snprintf(records_[i].TestKeyword, sizeof records_[i].TestKeyword, "T%d", i % 100);
            std::snprintf(records_[i].DLName, sizeof records_[i].DLName, "MOD_X.DLL");
            records_[i].TestEngineRecordNumber = -1;
            records_[i].DeviceId = i;
            records_[i].DLEntryPoint = 0x4000;
            records_[i].MultiThreadTest = 1;
        }
    }
    void Running(int32_t n) {
        slots_[NumberOfTestThreads++] = RunningSlot{n, records_[n].InteractiveTest, 0, 0};
        records_[n].CurrentlyTesting = 1;
    }
    void Optimization(int32_t type, int32_t mode, int32_t stop = -1) {
        // Either value alone switches optimization on; zero for both switches it off.
        Optimize = type || mode;
        Type = type;
        Mode = mode;
        StopOptimizationAtRecordNumber = stop;
    }
    int32_t OptType() const { return Type; }
    int32_t OptMode() const { return Mode; }
};
