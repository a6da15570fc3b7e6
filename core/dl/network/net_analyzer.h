// The outside network analyzer program the factory levels may hand the ping
// and wake-on-LAN checks to: started from the absolute path [Network]
// "Analyzer" of the main INI file names, from an argument vector, in a
// process group of its own, and killed with its group when it overruns.
// It exchanges its results through [CATC] of "MOD_NET.INI".
#pragma once
#include <cstdint>
#include <string>

constexpr const char* kNetAnalyzerName = "VSLCATC.EXE";
constexpr unsigned kNetAnalyzerSteps = 30;
constexpr uint32_t kNetAnalyzerStepMs = 1000;

// The configured program; empty when none is set, the path is not
// absolute, or no executable file is there.
std::string NetAnalyzerPath();

// Writes [CATC] "Overall" = " " and "IP" (and "MAC" when given), then runs
// the program. True when it ended within its 30 steps.
bool RunNetAnalyzer(const std::string& ip, const std::string& mac = {});
