// What the two machine-check tests share: the registers and bits they use,
// their parameter block, and their run on their device's processor in one
// family (cpu_run.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "cpu_run.h"
#include "cpu_vncpu.h"
#include "dl_params_classes.h"

// Model-specific registers and bits the tests use.
enum : uint32_t {
    kMsrMcgCap = 0x179,
    kMsrMcBank = 0x400,  // bank i: control at 400h + 4i, status at 401h + 4i
    kMcgCtlPresent = 1u << 8,
    kMciValid = 1u << 31,  // bits of the status's high half
    kMciOverflow = 1u << 30,
    kMciUncorrected = 1u << 29,
    kMciContextCorrupt = 1u << 25,
    kCr4MachineCheck = 1u << 6,
    kCr0CacheDisable = 1u << 30,
};

inline uint32_t McaControlOf(unsigned bank) { return kMsrMcBank + 4 * bank; }
inline uint32_t McaStatusOf(unsigned bank) { return kMsrMcBank + 4 * bank + 1; }

// A driver that cannot reach the registers here answers these; any other
// failure is a register access that faulted.
bool McaUnavailable(uint32_t result);
// A line of a report, kCpuTextSize bytes.
void McaSetLine(char* line, const char* text);
// The "Clear error after test" box both tests carry: neither clears a
// bank's evidence unless asked.
bool CreateMcaParameters(c_CpuTest& test, std::unique_ptr<ZVXTestParametersRecord>& parameters,
                         std::unique_ptr<ZVXCheckBox>& clear);
// The abort of a test whose driver cannot reach the registers: the reason
// as status, then aborted.
int32_t McaAbortWith(c_CpuTest& test, uint32_t reasonId);
// The start of both bodies on the calling processor: a twin takes its
// launch's window, and the clear setting comes from the family (a twin's)
// or from the box.
bool McaBodyStart(c_CpuTest& test, const ZVXCheckBox* clear);
// MCG_CAP read for both bodies: false when the driver cannot reach it (the
// test has then ended aborted). Else a failed read or no banks leave their
// error in key3 and message, and low is the capability's low half.
bool ReadMcaCapability(c_CpuTest& test, c_VnCpuService& driver, char* message, uint16_t* key3, uint32_t* low);
// The per-processor run of both tests: the body on the single-processor
// path (it posts its own report), else the procedure on the processor's
// thread (it posts a failure).
bool RunMcaTest(c_CpuTest& test, plat::Window window, int32_t recordNumber, uint32_t headlineId, uint16_t familyKey,
                const ZVXCheckBox* clear, const std::function<uint32_t()>& procedure,
                const std::function<int32_t()>& body);
