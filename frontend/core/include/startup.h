// Start-up and shut-down of the front end: single instance, the libraries,
// the module table and, for a report-only run, the report file.
#pragma once
#include <cstdint>
#include <string>

#include "fe_command_line.h"
#include "front_end_session.h"
#include "platform/sync.h"
#include "session_status.h"

class RunHost;

// The process exit status after OwlMain returned `code`: how the session
// went (session_status.h), whatever the message loop's code.
int ExitStatus(int32_t code);
// A report-only run ends as a normal quit does, so its exit status is 0.
inline constexpr int32_t kReportOnlyExitCode = kNormalQuitCode;

// For exceptions nothing catches: a beep and a box, then the end.
[[noreturn]] void FrontEndTerminateHandler();

// True when no mutex could be taken (another instance holds it).
bool CreateInstanceMutex(FrontEndSettings& settings, const char* name, bool global);
void CloseInstanceMutex(FrontEndSettings& settings);
// Terminal Services present (then the instance mutex is global).
bool IsTerminalServices();
// True when the machine's "ProductSuite" multi-string holds `suite` exactly.
bool ProductSuiteContains(const char* suite);
// True when another instance runs and this one must stop.
bool CheckSingleInstance(FrontEndSettings& settings, const char* windowClass);
// Saves the active profile's run-in time as minutes; true when saved.
bool ApplyProfileRunInTime();
// The diagnostics service "qxdiags" must not run beside the front end.
bool IsDiagnosticsServiceRunning();
// Counts a pending power cycle down; true when one was pending.
bool ReadPowerCycleCounter(int32_t* offSeconds, int32_t* delaySeconds);
// Picks the resource language and the help file; the language index.
int32_t SetupLanguageAndHelp(FrontEndSettings& settings);
// True when both libraries initialised.
bool InitializeFrontEnd(FrontEndSettings& settings);

// The whole life of the program with `host` as what is visible: builds the
// session and hands it to the parts; returns the exit code (see ExitStatus).
int32_t OwlMain(int32_t count, const char* const* arguments, RunHost& host);
