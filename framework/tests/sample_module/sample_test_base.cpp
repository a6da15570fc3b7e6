/*
 * Registers a sample test's record and looks up in the INI settings which ending that test is to
 * play.
 */
#include "sample_test_base.h"

#include <strings.h>

#include <cstdio>

bool SampleTest::Register(int32_t parameterOffset) {
    return RegisterRecord({.categoryMask = kSampleCategory, .remote = true, .parameterOffset = parameterOffset});
}

SampleEnding SampleEndingOf(const DiagnosticDevice& port, const char* testKeyword) {
    char key[64];
    // Port keyword SMPPORT1 and test keyword QUICK, for example, give the key "SMPPORT1.QUICK".
    std::snprintf(key, sizeof key, "%s.%s", port.GetKeyword(), testKeyword);
    char text[16] = {};
    GetSavedZVXItemEx("Sample Behaviour", key, text, sizeof text);
    text[sizeof text - 1] = '\0';
    static const struct {
        const char* text;
        SampleEnding ending;
    } kEndings[] = {
        {"fail", SampleEnding::Fail},   {"prompt", SampleEnding::Prompt},         {"hang", SampleEnding::Hang},
        {"silent", SampleEnding::Silent}, {"powercycle", SampleEnding::PowerCycle}, {"abort", SampleEnding::Abort},
        {"abort-then-pass", SampleEnding::AbortThenPass}, {"withheld", SampleEnding::Withheld},
    };
    for (const auto& e : kEndings)
        if (strcasecmp(text, e.text) == 0) return e.ending;
    // A text that no table entry matches, an empty one included, means Pass, so a test needs a
    // setting only to end otherwise.
    return SampleEnding::Pass;
}

SampleEnding SampleTest::Ending() const { return SampleEndingOf(*GetDevice(), GetKeyword()); }
