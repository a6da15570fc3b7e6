// The sample module's test base: a test of a sample port, with the record
// every sample test registers and the ending a setting asks of it.
#pragma once
#include <cstdint>

#include "dl_framework.h"
#include "sample_device.h"

// How a test ends, from [Sample Behaviour] "<device keyword>.<test keyword>"
// of the main INI file. "abort": the test cannot run; "abort-then-pass": a
// faulty test that posts its pass and full percent after its abort;
// "withheld": the test needs a setting the run has not given (its row's
// rule says kSampleSetting), so it is not started at all.
enum class SampleEnding { Pass, Fail, Prompt, Hang, Silent, PowerCycle, Abort, AbortThenPass, Withheld };
SampleEnding SampleEndingOf(const DiagnosticDevice& port, const char* testKeyword);
inline constexpr const char* kSampleSetting = "SAMPLE_SETTING=1";

class SampleTest : public DiagnosticTest {
public:
    SampleTest(uint32_t nameId, uint32_t keywordId, int32_t testId, SamplePort* port)
        : DiagnosticTest(nameId, keywordId, testId, port), port_(port) {}

protected:
    // The test's record: runnable from a remote list, its controls at the offset.
    bool Register(int32_t parameterOffset = -1);
    SampleEnding Ending() const;
    SamplePort& Port() const { return *port_; }

private:
    SamplePort* port_;
};
