// Start-up and shut-down of the front end: single instance, the libraries,
// the module table and, for a report-only run, the report file.
#pragma once
#include <cstdint>
#include <string>

#include "fe_command_line.h"
#include "platform/sync.h"

class RunHost;

struct FrontEndSettings {
    int32_t titleStringId = fe::kTitleStandard;
    CommandLineOptions options;
    int32_t languageIndex = 0;
    std::string helpFileName = "vsldiag.hlp";
    std::string versionText;
    std::string buildDateText;
    std::string programTitle;
    plat::Handle instanceMutex = 0;
    bool terminalServices = false;
    bool modulesLoaded = true;
};
FrontEndSettings& Settings();

// Exit code of a message loop that ended normally.
inline constexpr int32_t kNormalQuitCode = 6021;
// The process exit status for an exit code: a normal quit is 0, anything
// else keeps its low byte.
int ExitStatus(int32_t code);

// True when no mutex could be taken (another instance holds it).
bool CreateInstanceMutex(const char* name, bool global);
void CloseInstanceMutex();
// True when another instance runs and this one must stop.
bool CheckSingleInstance(const char* windowClass);
// Saves the active profile's run-in time as minutes; true when saved.
bool ApplyProfileRunInTime();
// The diagnostics service "qxdiags" must not run beside the front end.
bool IsDiagnosticsServiceRunning();
// Counts a pending power cycle down; true when one was pending.
bool ReadPowerCycleCounter(int32_t* offSeconds, int32_t* delaySeconds);
// Picks the resource language and the help file; the language index.
int32_t SetupLanguageAndHelp();
// True when both libraries initialised.
bool InitializeFrontEnd();

// The whole life of the program with `host` as what is visible; returns the
// exit code (see ExitStatus).
int32_t OwlMain(int32_t count, const char* const* arguments, RunHost& host);
