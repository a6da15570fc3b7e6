// The dispatcher's run-in time object: how long a timed run lasts and how
// long it has run. Until run-in timing is built the run is never timed, so
// passes alone decide its length.
#pragma once
#include <cstdint>

class ZVXTestDispatcherTime {
public:
    void ResetTime(int32_t /*first*/) {}
    // Elapsed and remaining times for the Status page; nothing to show.
    void UpdateTestTimes(int32_t /*force*/, int32_t /*reserved*/) {}
    // Counts a finished pass (factory.ini NumberOfPasses); passes are
    // counted by the dispatcher alone here.
    void CountPass(int32_t /*increment*/) {}
    bool IsRunInTimed() const { return false; }
    bool IsRunInExpired() const { return false; }
    void ClearRunInTimes() {}
    // Decides the run result of an expired run-in; leaves it.
    void EndRunIn(int32_t* /*runResult*/) {}
    // The run's total time in seconds, shown at the end of the run.
    int32_t ShowTotalTestTime();
    // Seconds since the run-in start.
    int32_t GetElapsedSeconds() const { return 0; }
    // The dispatcher marks the run's start and end on the platform clock.
    void MarkStart();

private:
    uint64_t startTicks_ = 0;
};
