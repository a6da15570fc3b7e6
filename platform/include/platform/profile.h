// INI files with the original platform's profile semantics.
//
// Sections and keys are found ignoring case, the first match wins, blanks
// around names and values are trimmed, a value in matching double quotes loses
// them, and lines starting with ';' are comments. A value is cut at the buffer
// length less one. Every write replaces the file atomically (files.h).
//
// A file's parsed contents are kept while the file stays as it was read;
// a file larger than kMaxProfileBytes is not read (reads give defaults) and
// never written.
//
// File names go through map_profile_path: a bare name lives in the Windows
// directory. A null file name is the Windows profile "WIN.INI"; an empty one
// names no file (reads give defaults, writes fail).
//
// Lines before the first section, and sections repeating an earlier name,
// are never read. A line without '=' is a key without a value: it is listed,
// and reading it gives the default. Text after a NUL in a line is ignored.
//
// Writes edit only the lines concerned and keep every other byte of the file,
// including its line endings (CRLF stays CRLF; a new file gets LF). Writes of
// the process are serialised; a write that would not read back (a line break
// anywhere, '=' or a leading ';' or '[' in a key, ']' in a section name, an
// empty key) is refused with false and changes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

inline constexpr uint64_t kMaxProfileBytes = 1u << 20;

// section null: the section names, each NUL-terminated, a second NUL at the end.
// key null: the keys of the section, in the same form. Names are listed once,
// in the file's first spelling.
// Otherwise the value, or the default when the key is absent.
// Returns the number of characters copied, without the final terminator(s);
// a cut list returns size - 2, a cut value size - 1.
uint32_t profile_get_string(const char* section, const char* key, const char* default_value,
                            char* buffer, uint32_t size, const char* file);
// value null deletes the key (each line of it in the section); key null
// deletes the section (every section of that name); all three null flushes
// (writes are never held back, so there is nothing to flush: true). A new key goes
// after the section's last entry, a new section at the end of the file. A
// value written to a missing file creates it and its folder.
bool profile_write_string(const char* section, const char* key, const char* value, const char* file);
// The section as "key=value\0...\0\0" (names and values trimmed, quotes
// kept); returns the characters copied, size - 2 when cut. A line without '='
// is given as it stands.
uint32_t profile_get_section(const char* section, char* buffer, uint32_t size, const char* file);
// Replaces the section's lines by the "key=value\0...\0\0" text (null deletes
// it); the blank lines that part it from the next section stay.
bool profile_write_section(const char* section, const char* entries, const char* file);
uint32_t profile_get_section_names(char* buffer, uint32_t size, const char* file);
// The value read as a decimal integer (leading digits, optional sign); the
// default when the key is absent or the value does not start with a number.
// Values beyond the 32-bit range read as its nearest end.
int32_t profile_get_int(const char* section, const char* key, int32_t default_value, const char* file);
// Whether the file is there but larger than kMaxProfileBytes, so that it is
// neither read nor written.
bool profile_file_refused(const char* file);

// A line no reader sees as its writer meant: a section repeating an earlier
// name (never read), or a line opening a section without its ']' (read as a
// key of the section before it).
struct ProfileOddLine {
    uint32_t line = 0;        // 1-based
    uint32_t first_line = 0;  // a repeated section: where the name first appears; else 0
    std::string text;         // the section's name, or the unclosed line as it stands
};
// The file's odd lines in file order; none for a missing or refused file.
std::vector<ProfileOddLine> profile_odd_lines(const char* file);

}  // namespace plat
