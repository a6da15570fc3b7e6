// The processor module's library object; its Identify fills the module's
// system information record (cpu_state.h).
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

private:
    void ShowDriverError(const char* text, const char* caption);
};

// GetSystemInfo's processor fields, from the active machine.
struct CpuSystemCounts {
    uint32_t numberOfProcessors = 1;
    uint32_t activeProcessorMask = 1;
};
CpuSystemCounts GetCpuSystemCounts();

// True when flat NVRAM bytes 128 and 129 both keep 55h and AAh (each byte is
// given back as it was).
bool ProbeFlatNvramWritable();
