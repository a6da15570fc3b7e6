// The dispatcher's and the Status page model's strings and small helpers.
#pragma once
#include <cstdint>
#include <string>

namespace td {

enum : uint32_t {
    kIdsLaunching = 20125,
    kIdsTestingComplete = 20126,
    kIdsTestingAborted = 20127,
    kIdsTestsExecuting = 20128,
    kIdsTestExecuting = 20130,  // the line for one test
    kIdsNoTestChecked = 20135,
    kIdsPassed = 20146,
    kIdsFailed = 20147,
    kIdsCanceled = 20148,
    kIdsSlotWaitingThread = 20149,
    kIdsSlotThreadCompleted = 20150,
    kIdsLineWaitingThread = 20152,
    kIdsLineThreadCompleted = 20153,
    kIdsClearErrorTab = 20157,
    kIdsSetHaveTestWindowItem = 20196,
    kIdsNoTestsSelected = 20199,
    kIdsLoaded = 20206,
    kIdsRunning = 20207,
    kIdsTerminated = 20208,
    kIdsMemoryDump = 20212,
    kIdsMemoryFirst = 20213,  // to 20219
    kIdsError = 20236,
    kIdsAbortWait = 20281,
    kIdsMissingMedia = 20318,
    kIdsAborted = 20380,     // a test that ended aborted by itself (Canceled: stopped by the run)
    kIdsNotStarted = 20381,  // a test its module did not start for want of a setting
    kIdsNoOperator = 20382,
    kIdsSetHaveTestWindowLog = 25031,
};

// The front end's string, or the fallback when the table lacks it.
std::string Text(uint32_t id, const char* fallback);
// The run status texts (Passed, Failed, ...).
std::string StatusText(uint32_t id);
// A test profile is loaded and active.
bool ProfileActive();

}  // namespace td
