// The processor module's state, owned by the library and handed to every
// device: the system information record of the last Identify, which the
// processor tests read, and the families of tests that run one at a time
// module-wide (cpu_run.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "cpu_ids.h"
#include "platform/windows.h"
#include "system_info.h"

class DiagnosticTest;
class c_NcpuOperation;

// GetSystemInfo's processor fields, from the active machine.
struct CpuSystemCounts {
    uint32_t numberOfProcessors = 1;
    uint32_t activeProcessorMask = 1;
};

// A family's run: which processor it is for, and the twin that runs its
// body there.
struct FamilyState {
    std::atomic<bool> busy{false};
    plat::Window window = 0;
    int32_t recordNumber = 0;
    uint8_t processorCount = 1;
    uint8_t processorNumber = 1;
    uint32_t mask = 1;
    DiagnosticTest* launched = nullptr;
    // The twin that runs, so that a stop request of the launched test
    // reaches it.
    std::mutex twinLock;
    DiagnosticTest* twin = nullptr;
};

// What the coprocessor test's twin takes from the launching thread.
struct NcpuFamily : FamilyState {
    uint16_t seed = 0;
    bool gather = false;
    c_NcpuOperation* operation = nullptr;
};

// The speed test's tolerance, and what a twin's failed run measured.
struct SpeedFamily : FamilyState {
    uint16_t percent = 2;
    uint32_t rated = 0;
    uint32_t measured = 0;
};

// The machine-check tests' setting, and what a twin's failed run found.
struct McaFamily : FamilyState {
    bool clearErrors = false;
    uint16_t idKey3 = 0;
    char idLines[2][kCpuTextSize] = {};
    uint16_t fillKey3 = 0;
    char fillLine[kCpuTextSize] = {};
};

class CpuState {
public:
    SystemInfoRecord& SystemInfo() { return info_; }
    const SystemInfoRecord& SystemInfo() const { return info_; }
    // The active machine's processor count and mask, read when asked.
    CpuSystemCounts SystemCounts() const;
    bool ProcessorIsActive(uint32_t mask) const { return (SystemCounts().activeProcessorMask & mask) != 0; }

    // The processor conditions of the tests, from the record.
    bool OffersSpeedTest() const;
    bool OffersMmxTest() const;
    bool OffersMcaTests() const;

    NcpuFamily ncpu;
    SpeedFamily speed;
    McaFamily mca;

private:
    SystemInfoRecord info_{};
};
