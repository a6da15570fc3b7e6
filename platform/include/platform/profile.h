// INI files with the original platform's profile semantics.
//
// Sections and keys are found ignoring case, the first match wins, blanks
// around names and values are trimmed, a value in matching double quotes loses
// them, and lines starting with ';' are comments. A value is cut at the buffer
// length less one. Every write replaces the file atomically (files.h).
//
// File names go through map_profile_path: a bare name lives in the Windows
// directory.
#pragma once
#include <cstdint>

namespace plat {

// section null: the section names, each NUL-terminated, a second NUL at the end.
// key null: the keys of the section, in the same form.
// Otherwise the value, or the default when the key is absent.
// Returns the number of characters copied, without the final terminator(s);
// a cut list returns size - 2, a cut value size - 1.
uint32_t profile_get_string(const char* section, const char* key, const char* default_value,
                            char* buffer, uint32_t size, const char* file);
// value null deletes the key; key null deletes the section; all three null
// flushes (nothing is cached, so there is nothing to flush: true).
bool profile_write_string(const char* section, const char* key, const char* value, const char* file);
// The section as "key=value\0...\0\0"; returns the characters copied, size - 2
// when cut. A line without '=' is given as it stands.
uint32_t profile_get_section(const char* section, char* buffer, uint32_t size, const char* file);
// Replaces the section's lines by the "key=value\0...\0\0" text (null deletes it).
bool profile_write_section(const char* section, const char* entries, const char* file);
uint32_t profile_get_section_names(char* buffer, uint32_t size, const char* file);
// The value read as a decimal integer (leading digits, optional sign); the
// default when the key is absent or the value does not start with a number.
int32_t profile_get_int(const char* section, const char* key, int32_t default_value, const char* file);

}  // namespace plat
