// File helpers shared by the platform's stores.
#pragma once
#include <sys/types.h>

#include <cstdint>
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

// Which version of a file a reader holds: a file replaced or rewritten has
// another identity, size or modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;  // -1: no file
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file as it is now (size -1 when there is none).
FileStamp file_stamp(const std::string& path);
// The whole file and the stamp of what was read, if it is no larger than
// `limit` bytes; `too_large` tells a larger one from a missing one.
std::optional<std::string> read_file_stamped(const std::string& path, uint64_t limit, FileStamp* stamp,
                                             bool* too_large);
// replace_file, also giving the stamp of the file it wrote.
bool replace_file_stamped(const std::string& path, std::string_view content, FileStamp* stamp);
bool file_exists(const std::string& path);
// Files matching a Windows wildcard pattern ('*' and '?', case-insensitive, "*.*" any name)
// in the pattern's folder, as full Linux paths, sorted; folders are skipped.
std::vector<std::string> find_files(const std::string& pattern);
bool make_directories(const std::string& path);

}  // namespace plat
