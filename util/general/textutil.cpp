// Text, buffer and file helpers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "zvx_util.h"

namespace {

constexpr const char* kTempFolder = "$VSLDIAG";

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

extern "C" {

// Works in place and only at the two ends: "  a b " becomes "a b". Tabs and blanks inside the text
// stay, and a text of blanks alone becomes empty.
void StripExtraSpace(char* text) {
    if (!text) return;
    size_t start = 0;
    while (text[start] == ' ') ++start;
    size_t len = std::strlen(text + start);
    while (len > 0 && text[start + len - 1] == ' ') --len;
    // The ranges overlap when blanks are dropped at the front, so memcpy would not do.
    std::memmove(text, text + start, len);
    text[len] = '\0';
}

// Keeps the first line that has content and returns its length. "\r\n OK\r\nmore" loses three
// leading characters, is then cut at the next line end, and gives "OK" and 2.
int32_t StripCarriageReturnsAndLineFeeds(char* text, int32_t length) {
    if (!text || length <= 0) return 0;
    const size_t size = static_cast<size_t>(length);
    size_t end = 0;  // the text within the length: up to its terminator
    while (end < size && text[end] != '\0') ++end;

    size_t lead = 0;
    while (lead < end && (is_line_end(text[lead]) || text[lead] == ' ')) ++lead;
    if (lead > 0) {
        std::memmove(text, text + lead, end - lead);
        end -= lead;
        text[end] = '\0';  // within the length: lead bytes were freed
    }
    size_t i = 0;
    while (i < end && !is_line_end(text[i])) ++i;
    // With no line end found, i may equal the length, where a write would fall outside the buffer.
    if (i < end) text[i] = '\0';
    return static_cast<int32_t>(i);
}

void StripTrailingSpaces(char* text, int32_t length) {
    if (!text) return;
    // Terminators are passed over like blanks, so length may be the size of the whole buffer:
    // "AB", two blanks and two zeros with length 6 stop at the B.
    for (int32_t i = length - 1; i >= 0 && (text[i] == ' ' || text[i] == '\0'); --i) text[i] = '\0';
}

bool ByteCompareBuffers(const void* first, const void* second, uint32_t length) {
    if (length == 0 || first == second) return true;
    if (!first || !second) return false;
    return std::memcmp(first, second, length) == 0;
}

bool DoesFileExist(const char* path) {
    if (!path || !*path) return false;
    if (std::strpbrk(path, "*?")) return !plat::find_files(path).empty();
    return plat::file_exists(plat::map_path(path));
}

void GetFullTempPath(const char* name, char* buffer, uint32_t length) {
    if (!buffer || length == 0) return;
    const std::string file = name ? name : "";
    int use_temp = 0;
    {
        // The lock covers just the profile read and is released before any folder is created.
        zvx::ProfileLock lock;
        use_temp = plat::profile_get_int("Diagnostics", "UseTempPath", 0, zvx::kMainIni);
    }
    std::string path;
    // Only the value 1 selects the temporary folder; anything else gives a path in the current
    // directory.
    if (use_temp == 1) {
        std::string folder = plat::temp_directory() + "/" + kTempFolder;
        plat::make_directories(folder);
        path = folder + "/" + file;
    } else {
        path = ".\\" + file;
    }
    zvx::copy_text(buffer, length, path.c_str());
}

}  // extern "C"
