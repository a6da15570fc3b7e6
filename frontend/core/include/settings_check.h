// What start-up checks in the settings before anything runs: settings files
// the profile layer will not read, values a setting cannot take and folders
// a setting names that are not there (each refuses the start), and the lines
// of the settings files no reader sees as their writer meant (told once as
// warnings).
#pragma once
#include <cstdint>
#include <string>

namespace fe {

// The most [Memory] TestMemoryLimitMB may say: all that a 52-bit physical
// address reaches.
inline constexpr uint64_t kMaxTestMemoryMB = uint64_t(1) << 32;

// Why the settings file `path` is not read (larger than the profile layer
// reads); "" when it is read.
std::string RefusedSettingsFile(const std::string& path);
// Why `value`, a folder a setting names, cannot be used: "" when it maps to
// a folder that exists or to a drive's root (which the program makes).
std::string MissingFolder(const std::string& value);

// The first settings file of the start (VSLDIAG.INI, factory.ini,
// ACT_CFG.INI) that is not read, with its path and why; "" when all are.
std::string SettingsFileProblem();
// A value of VSLDIAG.INI that a setting cannot take ([Memory]
// TestMemoryLimitMB, [USB] Folder); "" when there is none.
std::string SettingValueProblem();
// Tells each repeated section and unclosed section line of the start's
// settings files, and of the remote list when `remote`.
void WarnOddSettingsLines(bool remote);

}  // namespace fe
