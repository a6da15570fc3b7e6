/*
 * Starts the configured analyzer and tells its caller whether it finished; the analyzer's own
 * verdict stays in the settings file for the caller to read.
 */
#include "net_analyzer.h"

#include <unistd.h>

#include "net_state.h"
#include "platform/debug.h"
#include "platform/process.h"
#include "zvx_util.h"

std::string NetAnalyzerPath() {
    char path[1024] = {};
    GetSavedZVXItemEx("Network", "Analyzer", path, sizeof path);
    // Never a bare name: the working directory or PATH would choose the program.
    if (path[0] != '/' || access(path, X_OK) != 0) return {};
    return path;
}

bool RunNetAnalyzer(const std::string& ip, const std::string& mac) {
    const std::string program = NetAnalyzerPath();
    if (program.empty()) return false;
    const NetSettingsFile ini;
    // Blanked before the start so that an "Overall" left by an earlier run cannot pass for this
    // one's result.
    ini.Write("CATC", "Overall", " ");
    ini.Write("CATC", "IP", ip.c_str());
    if (!mac.empty()) ini.Write("CATC", "MAC", mac.c_str());
    // 30 steps of 1000 ms allow about 30 seconds.
    const plat::RunLimited r = plat::run_program_limited({program}, kNetAnalyzerSteps, kNetAnalyzerStepMs);
    if (r == plat::RunLimited::overran)
        plat::debug_output((std::string("mod_net: ") + kNetAnalyzerName + " overran and was ended\n").c_str());
    return r == plat::RunLimited::ended;
}
