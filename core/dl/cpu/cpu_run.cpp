/*
 * Works out which processor a test belongs to and runs work on a thread while watching for a stop
 * request. A run first takes the family, then resolves count, number and mask into it, and only
 * then starts the thread.
 */
#include "cpu_run.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cpu_ids.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/sync.h"
#include "zvx_eng.h"

namespace {
constexpr uint8_t kMaxRunProcessors = 8;
}  // namespace

// The exchange returns the old value, so only the caller that finds false gets the family. The
// others poll without a time limit until it is released.
void TakeFamily(DiagnosticTest& test, FamilyState& family) {
    while (family.busy.exchange(true)) test.Sleep(kFamilyPollMs);
}

uint8_t RunProcessorCount(uint32_t raw) {
    // Only the low byte counts: 0x100 becomes 0 and is raised to 1, while 12 is capped at 8.
    uint8_t count = static_cast<uint8_t>(raw & 0xFF);
    if (count == 0) count = 1;
    if (count > kMaxRunProcessors) count = kMaxRunProcessors;
    if (GetWindowsVersion() != 2) count = 1;
    return count;
}

uint8_t ProcessorNumberOf(const DiagnosticDevice& device) {
    // The number is read after the first blank of the title: "Processor 3" gives 3. No blank or no
    // digits gives 1.
    const char* title = GetMsgEx(device.GetTitleHandle());
    const char* blank = title ? std::strchr(title, ' ') : nullptr;
    long number = blank ? std::strtol(blank + 1, nullptr, 10) : 0;
    if (number <= 0) number = 1;
    if (number > kMaxRunProcessors) number = kMaxRunProcessors;
    return static_cast<uint8_t>(number);
}

void ResolveProcessor(FamilyState& family, uint32_t rawCount, const DiagnosticDevice& device) {
    family.processorCount = RunProcessorCount(rawCount);
    family.processorNumber = 1;
    family.mask = 1;
    if (family.processorCount > 1) {
        family.processorNumber = ProcessorNumberOf(device);
        // Processor numbers start at 1 and mask bits at 0: number 3 gives mask 4.
        family.mask = 1u << (family.processorNumber - 1);
    }
}

bool PinToProcessor(uint32_t mask) { return plat::machine().set_thread_affinity(mask); }

// True means that the thread was started and has ended, not that its test passed.
bool RunOnProcessorThread(DiagnosticTest& launching, FamilyState& family, std::function<uint32_t()> procedure) {
    const plat::Handle thread = plat::create_thread(std::move(procedure), false);
    if (!thread) return false;
    bool forwarded = false;
    // Waiting in short slices lets a stop requested of the launching test reach the twin while it
    // runs.
    while (plat::wait_for(thread, kFamilyPollMs) != plat::kWaitObject0) {
        if (forwarded || !launching.ShouldTerminate()) continue;
        std::lock_guard<std::mutex> hold(family.twinLock);
        if (family.twin) family.twin->Terminate();
        forwarded = true;
    }
    plat::close_handle(thread);
    return true;
}

void PostNotRecognized(c_CpuTest& test, uint32_t headlineId, uint16_t familyKey) {
    test.PostHeadlineId(headlineId);
    test.PostErrorWithLines(kCpuFamily, familyKey, kErrNotRecognized, {});
}
