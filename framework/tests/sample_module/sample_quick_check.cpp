/*
 * Plays out one scripted ending, read once at the start of Execute. A hang or a plain abort leaves
 * before any progress; the other endings report their steps first, then go on to a power cycle, a
 * question, an error or a pass, as the ending asks.
 */
#include "sample_quick_check.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sample_errors.h"

namespace {

constexpr int32_t kQuickSteps = 200;
constexpr uint16_t kPowerCycleDelaySeconds = 5;
constexpr uint16_t kPowerCycleOffSeconds = 10;

// Asks for a power cycle with the count the station left in factory.ini;
// when one is left the front end is asked to end, so that the power can go.
void request_power_cycle(DiagnosticTest& test) {
    char text[21] = {};
    GetSavedFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", text, sizeof text);
    text[sizeof text - 1] = '\0';
    // Text without a number counts as 0, and the clamp keeps the cast within 16 bits: "70000"
    // becomes 65535, "-3" becomes 0.
    const long left = std::clamp(std::strtol(text, nullptr, 10), 0L, 0xFFFFL);
    const uint16_t request[3] = {kPowerCycleDelaySeconds, kPowerCycleOffSeconds, static_cast<uint16_t>(left)};
    // The request goes first, as the front end may be gone once it is asked to end.
    test.SendDataAndWait(WM_DL_POWER_CYCLE_REQUEST, request, sizeof request);
    if (left > 0) test.AskFrontEnd(WM_DL_POWER_CYCLE_EXIT, "");
}

}  // namespace

bool QuickCheckTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register();
}

bool QuickCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const SampleEnding ending = Ending();
    if (ending == SampleEnding::Hang) {
        // Real time, not the platform clock: a test clock stays the caller's.
        while (!ShouldTerminate()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FreeMessageArea();
        return true;
    }
    if (ending == SampleEnding::Abort || ending == SampleEnding::AbortThenPass) {
        PostTestAborted();
        // AbortThenPass falls through, so an abort is posted first and a pass after the steps.
        if (ending == SampleEnding::Abort) {
            FreeMessageArea();
            return false;
        }
    }
    // Both bounds are included: 201 reports, from 0 to 200.
    for (int32_t step = 0; step <= kQuickSteps; ++step) ReportProgress(step, 0, kQuickSteps);
    if (ending == SampleEnding::PowerCycle) request_power_cycle(*this);
    bool passed = ending == SampleEnding::Pass || ending == SampleEnding::PowerCycle ||
                  ending == SampleEnding::AbortThenPass;
    if (ending == SampleEnding::Prompt) passed = PromptYesNo("Is the sample port's light on?", true) == kAnswerYes;
    // A prompt fails on any answer but kAnswerYes, and then reports the same error as Fail.
    if (ending == SampleEnding::Fail || (ending == SampleEnding::Prompt && !passed))
        ReportResultWithValues(0, kSampleFamily, kPatternGroup, kPatternItem, kPatternActual, kPatternExpected, 1);
    if (passed) PostTestPassed();
    FreeMessageArea();
    return true;
}
