// How a processor test runs its body on the processor its device stands
// for. A family of tests (the machine-check tests, the speed test, the
// coprocessor test) runs one at a time module-wide: the launching thread
// takes the family (cpu_state.h), works out the processor, and runs the
// body on a thread bound to that processor, in a twin of the test that is
// never launched but reports under the launched test's record.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include "cpu_test_base.h"

inline constexpr uint32_t kFamilyPollMs = 100;
inline constexpr uint32_t kFamilySettleMs = 10;

// The twin of a test class: the same class made for one per-processor run.
template <class Base>
class ProcessorTwin final : public Base {
public:
    ProcessorTwin(c_CpuTest& launched, uint32_t keywordId)
        : Base(launched.GetNameId(), keywordId, launched.GetTestId(), &launched.Device()) {
        this->BecomeTwin(launched);
    }
};

// Takes the family's flag, sleeping 100 ms on the test while another run
// holds it.
void TakeFamily(DiagnosticTest& test, FamilyState& family);
inline void ReleaseFamily(FamilyState& family) { family.busy.store(false); }

// The processor count of a run from a raw count: its low byte, 0 as 1 and
// above 8 as 8; 1 on any platform but Windows NT.
uint8_t RunProcessorCount(uint32_t raw);
// The number in the device's title after its first blank ("Processor 3"),
// 0 as 1 and above 8 as 8.
uint8_t ProcessorNumberOf(const DiagnosticDevice& device);
// Fills count, number and mask of the family for the test's device.
void ResolveProcessor(FamilyState& family, uint32_t rawCount, const DiagnosticDevice& device);
// Binds the calling thread to the processors of the mask.
bool PinToProcessor(uint32_t mask);

// Runs the procedure on a new thread and waits for it to end, passing a stop
// request of the launching test on to the family's twin. False when the
// thread could not be made.
bool RunOnProcessorThread(DiagnosticTest& launching, FamilyState& family, std::function<uint32_t()> procedure);

// The path of a processor that is not active: the headline, then the error
// (1, family key, 16).
void PostNotRecognized(c_CpuTest& test, uint32_t headlineId, uint16_t familyKey);

// The outcomes of a test body: passed, failed, or aborted with its reason
// already posted.
enum BodyResult : int32_t { kBodyAborted = -1, kBodyFailed = 0, kBodyPassed = 1 };
inline constexpr int32_t kTwinNotRun = -2;

// Steps of a thread procedure: bind, make the twin, register it with the
// family, run its body, forget it. The body's result; kTwinNotRun when the
// thread could not be bound or the twin made (nothing is reported then).
template <class Twin, class Body>
int32_t RunTwinOnProcessor(FamilyState& family, c_CpuTest& launched, uint32_t keywordId, Body body) {
    if (!PinToProcessor(family.mask)) return kTwinNotRun;
    auto* twin = new Twin(launched, keywordId);
    if (!twin) return kTwinNotRun;
    {
        std::lock_guard<std::mutex> hold(family.twinLock);
        family.twin = twin;
        if (launched.ShouldTerminate()) twin->Terminate();
    }
    const int32_t result = body(*twin);
    {
        std::lock_guard<std::mutex> hold(family.twinLock);
        family.twin = nullptr;
    }
    delete twin;
    return result;
}
