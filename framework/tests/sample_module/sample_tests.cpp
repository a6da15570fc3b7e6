/*
 * Three sample tests that exercise the framework's test life cycle: building a record, checking
 * parameters, and running until an outcome is posted. Each CreateTestRecord calls the base class
 * first and then goes through one shared helper that fills the record and stores its index. Each
 * Execute also starts with the base class and ends by freeing the message area, on early returns
 * too. The quick test takes its ending from the INI file, while the estimate test finds its repeat
 * count through an offset remembered when its record was made.
 */
#include "sample_tests.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sample_errors.h"

#include "sample_ids.h"

namespace {

constexpr uint32_t kMiscellaneousCategory = 1u << 13;
constexpr int32_t kQuickSteps = 200;
constexpr uint32_t kSoakStepMs = 500;
constexpr uint16_t kPowerCycleDelaySeconds = 5;
constexpr uint16_t kPowerCycleOffSeconds = 10;

// The base class fills the whole record first, and only then are the fields that differ
// overwritten. The index is stored even when adding failed, so a negative index stays in the test
// and the caller gets false.
bool register_test(DiagnosticTest& test, uint8_t quick, uint8_t longTest, uint32_t parameterOffset) {
    TestItemRecord record;
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kMiscellaneousCategory;
    record.QuickTest = quick;
    record.LongTest = longTest;
    record.RunRemotely = 1;
    record.TestParameterOffset = parameterOffset;
    const int32_t index = AddTestItemEx(sizeof record, record);
    test.SetRecordIndex(index);
    return index >= 0;
}

// How the test ends, from [Sample Behaviour] of the main INI file.
// "abort": the test cannot run; "abort-then-pass": a faulty test that
// posts its pass and full percent after its abort.
enum class Ending { Pass, Fail, Prompt, Hang, Silent, PowerCycle, Abort, AbortThenPass };

// The setting is read anew at each call, so a change to the INI file takes effect at the next run.
// Case is ignored, and a text that matches nothing gives Pass.
Ending ending_of(const DiagnosticTest& test) {
    char key[64];
    std::snprintf(key, sizeof key, "%s.%s", test.GetDevice()->GetKeyword(), test.GetKeyword());
    char text[16] = {};
    GetSavedZVXItemEx("Sample Behaviour", key, text, sizeof text);
    text[sizeof text - 1] = '\0';
    if (strcasecmp(text, "fail") == 0) return Ending::Fail;
    if (strcasecmp(text, "prompt") == 0) return Ending::Prompt;
    if (strcasecmp(text, "hang") == 0) return Ending::Hang;
    if (strcasecmp(text, "silent") == 0) return Ending::Silent;
    if (strcasecmp(text, "powercycle") == 0) return Ending::PowerCycle;
    if (strcasecmp(text, "abort") == 0) return Ending::Abort;
    if (strcasecmp(text, "abort-then-pass") == 0) return Ending::AbortThenPass;
    return Ending::Pass;
}

// Asks for a power cycle with the count the station left in factory.ini;
// when one is left the front end is asked to end, so that the power can go.
void request_power_cycle(DiagnosticTest& test) {
    char text[21] = {};
    GetSavedFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", text, sizeof text);
    text[sizeof text - 1] = '\0';
    // A text without a number counts as 0, and the clamp comes before the narrowing to 16 bits:
    // 70000 becomes 65535 instead of wrapping to 4464.
    const long left = std::clamp(std::strtol(text, nullptr, 10), 0L, 0xFFFFL);
    const uint16_t request[3] = {kPowerCycleDelaySeconds, kPowerCycleOffSeconds, static_cast<uint16_t>(left)};
    // The request goes out even with a count of 0; only the exit request depends on one being
    // left.
    test.SendDataAndWait(WM_DL_POWER_CYCLE_REQUEST, request, sizeof request);
    if (left > 0) test.AskFrontEnd(WM_DL_POWER_CYCLE_EXIT, "");
}

}  // namespace

bool QuickCheckTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return register_test(*this, 1, 1, 0);
}

bool QuickCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const Ending ending = ending_of(*this);
    if (ending == Ending::Hang) {
        // Real time, not the platform clock: a test clock stays the caller's.
        while (!ShouldTerminate()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FreeMessageArea();
        return true;
    }
    if (ending == Ending::Abort || ending == Ending::AbortThenPass) {
        // AbortThenPass does not return here: it goes on through the full progress loop and posts
        // its pass below.
        PostTestAborted();
        if (ending == Ending::Abort) {
            FreeMessageArea();
            return false;
        }
    }
    // Both ends are included, so the reports run from 0 to 200 and the last one is the full
    // percent.
    for (int32_t step = 0; step <= kQuickSteps; ++step) ReportProgress(step, 0, kQuickSteps);
    if (ending == Ending::PowerCycle) request_power_cycle(*this);
    // Silent leaves this false and also skips the error report, so it reaches the end with no
    // outcome posted.
    bool passed = ending == Ending::Pass || ending == Ending::PowerCycle || ending == Ending::AbortThenPass;
    if (ending == Ending::Prompt) passed = PromptYesNo("Is the sample port's light on?", true) == kAnswerYes;
    if (ending == Ending::Fail || (ending == Ending::Prompt && !passed))
        ReportResultWithValues(0, kSampleFamily, kPatternGroup, kPatternItem, kPatternActual, kPatternExpected, 1);
    if (passed) PostTestPassed();
    FreeMessageArea();
    return true;
}

bool SoakTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return register_test(*this, 0, 1, 0);
}

bool SoakTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The wait itself is the loop condition: the loop goes on while Sleep returns false, and the
    // abort follows once it returns true.
    while (!Sleep(kSoakStepMs)) {
    }
    PostTestAborted();
    FreeMessageArea();
    return true;
}

bool EstimateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    const uint32_t block = library->GetParameterWriteOffset();
    if (!library->BeginTestParameters(GetTestId())) return false;
    // Two offsets are kept apart: the one before BeginTestParameters goes into the test's record,
    // the one after it is where the spin button is written and later read back.
    repeatsOffset_ = static_cast<int32_t>(library->GetParameterWriteOffset());
    const bool written = library->AddSpinButtonRecord(IDS_REPEAT_COUNT, 0, kMinRepeats, kMaxRepeats, 5, 20, 10,
                                                      "Repeats", kDLAllLevels);
    // The block is ended before the result of the write is looked at, so a failed write does not
    // leave it open.
    library->EndTestParameters();
    if (!written) return false;
    return register_test(*this, 1, 1, block);
}

bool EstimateTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    // Only the range decides the answer: 1 and 50 pass, 0 and 51 do not.
    const int32_t repeats = GetLibrary()->ReadSpinButtonValue(repeatsOffset_);
    return repeats >= kMinRepeats && repeats <= kMaxRepeats;
}

bool EstimateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t repeats = GetLibrary()->ReadSpinButtonValue(repeatsOffset_);
    for (int32_t i = 0; i < repeats && !CheckTerminate(); ++i) ReportProgress(i, 0, repeats);
    PostTestPassed();
    FreeMessageArea();
    return true;
}
