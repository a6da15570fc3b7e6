// Starting programs: always from an argument vector, never through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Splits a command line by the original platform's rules: blanks (space,
// tab) separate arguments and double quotes group. 2n backslashes before a
// quote give n backslashes and the quote groups; 2n+1 give n backslashes and
// a literal quote; other backslashes are literal. The program name, first,
// takes no escapes: its quotes only group, so "C:\Dir\" stays as it is.
std::vector<std::string> split_command_line(const std::string& line);
// Starts argv[0] (searched in PATH when it has no '/'; a Windows-style path is
// mapped) and waits without limit. True when it started; *exit_code gets its
// exit status (128 + signal number when it was killed).
bool run_program(const std::vector<std::string>& argv, uint32_t* exit_code);

// Starts argv[0], which must be an absolute path (no PATH search, no
// mapping), in a process group of its own, and waits for it in steps of
// step_ms on the platform's clock, at most steps steps. A program still
// running then is killed with its whole group and reaped.
enum class RunLimited { not_started, ended, overran };
RunLimited run_program_limited(const std::vector<std::string>& argv, unsigned steps, uint32_t step_ms,
                               uint32_t* exit_code = nullptr);

}  // namespace plat
