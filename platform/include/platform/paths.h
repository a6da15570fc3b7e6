// Windows-style names of the system mapped to Linux paths.
//
//   "VSLDIAG.INI"        bare name: in the Windows directory ($windir, else the
//                        working directory) when used as a profile name,
//                        else in the working directory
//   "C:\Foo\bar.txt"     drive root C mapped to a folder ($VSLDIAG_DRIVE_C,
//                        else <working directory>/drives/c), never to "/";
//                        "C:bar" counts as "C:\bar"
//   "\Foo"               root of the current drive (C)
//   ".\x", "..\x", "x\y" relative to the working directory
//   "/abs/path"          a Linux path, kept as it is
//
// '\' and '/' both separate components everywhere, so a Windows name joined
// onto a Linux folder ("/srv/run\VN_REM.INI") maps as expected. Empty and "."
// components are dropped; ".." never climbs above a drive root (it stops
// there). Each existing component is found ignoring (ASCII) case; a missing
// one keeps the spelling given, so files are created with the spelling the
// code uses. Results are absolute unless a setting names a relative folder.
#pragma once
#include <string>

namespace plat {

std::string windows_directory();
std::string working_directory();  // the process's current directory
// Folder that stands for a drive's root ('A'..'Z', any case); "" for a
// character that is not a drive letter.
std::string drive_root(char letter);
// Maps a Windows-style or Linux path to a Linux path (see above).
std::string map_path(const std::string& name);
// Where a profile (INI) file of that name lives.
std::string map_profile_path(const std::string& name);
// True when the name holds no directory part: no '\', '/', ':' and not "." or
// ".."; false for "".
bool is_plain_file_name(const std::string& name);

// The directory for temporary files ($TMPDIR, else /tmp), ending without '/'.
std::string temp_directory();

}  // namespace plat
