// The processor module's library object: it owns the module's state
// (cpu_state.h), whose system information record its Identify fills, and
// makes the devices with their tables of tests (cpu_roster.h).
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "dl_library.h"

inline constexpr uint32_t kCpuParameterAreaUnits = 16;
inline constexpr int kCpuMaxProcessorDevices = 8;

class CPUDiagnosticLibrary : public DiagnosticLibrary {
public:
    CPUDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                         DLReply* reply);
    // Leaves [CPU] InitState at "0", whatever a speed test set.
    ~CPUDiagnosticLibrary() override;

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;
    bool TerminateTest(DLRequest* request, DLReply* reply) override;

    // The steps of Identify (tests call them one by one).
    void RunInventory();
    bool CreateProcessorDevices();
    bool CreateOtherDevices();
    // The state the devices are made with (tests that make devices of
    // their own hand it over).
    CpuState& State() { return state_; }

private:
    void ShowDriverError(const char* text, const char* caption);

    CpuState state_;
};
