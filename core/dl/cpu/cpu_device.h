// A device of the processor module: a processor, the refresh timer, the
// standard CMOS, the speaker, the non-volatile storage or the real-time
// clock. It registers its node in the test tree when made and adds its
// table of tests (cpu_roster.h) when identified.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "dl_device.h"

class c_CpuDevice : public DiagnosticDevice {
public:
    c_CpuDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, CpuState& state, DLTestTable tests);
    bool Identify() override;

    CpuState& State() const { return state_; }

private:
    CpuState& state_;
    DLTestTable tests_;
};
