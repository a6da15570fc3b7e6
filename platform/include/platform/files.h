// File helpers shared by the platform's stores.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Replaces the file atomically: a temporary file in the same folder, written
// and flushed to disk, then renamed over the old one. A crash at any point
// leaves the old content or the new, never a mix. Creates missing folders.
// Temporary files of the same target left by writers that were killed
// before the rename are removed.
bool replace_file(const std::string& path, std::string_view content);
bool file_exists(const std::string& path);
// Files matching a Windows wildcard pattern ('*' and '?', case-insensitive, "*.*" any name)
// in the pattern's folder, as full Linux paths, sorted; folders are skipped.
std::vector<std::string> find_files(const std::string& pattern);
bool make_directories(const std::string& path);

}  // namespace plat
