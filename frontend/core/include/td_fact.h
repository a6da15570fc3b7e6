// The dispatcher's factory object: the steps and reports of a factory-line
// run. Until factory run control is built this is not a factory run: every
// step passes and reports nothing, except the resume point of a power cycle.
#pragma once
#include <cstdint>

class ZVXTestDispatcherFactory {
public:
    void ResetFactory() {}
    void HeartBeatTick() {}
    // kind 0 progress, 1 run complete, 2 run aborted.
    void ShowProgress(int32_t /*kind*/, int32_t /*completed*/, int32_t /*items*/) {}
    void NotifyFactoryStart() {}
    bool VerifyConfiguration(const char* /*station*/) { return true; }
    void ClearPowerCycles() {}
    bool ReportRunInPass(int32_t /*seconds*/) { return true; }
    void ReportRunInFail(int32_t /*errorNumber*/, uint8_t /*flag*/, int32_t /*seconds*/, const char* /*text*/) {}
    void WriteErrorsLog() {}
    void RunClearance() {}
    bool IsClearanceAccepted() const { return false; }
    // The end of a profile run's revolution.
    void EndOfRevolution() {}
    // The resume point of a power cycle: factory.ini [Vastel Manufacturing]
    // IndexOfTestNumber (the record in the first running slot) and
    // GotoNextTest.
    void SetFactoryTestIndex(int32_t record, bool gotoNext);
};
