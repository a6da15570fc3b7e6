// Stand-in for the web page fetcher "mod_WebNav.dll". It never touches the
// network: a page is "fetched" by writing the address and form data into
// the output file set by option 1. Options 0 to 3 are kept as given so a
// test can see what arrived; anything else is refused with an error text.
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#define WEBNAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kOptions = 4;
constexpr int32_t kOutputFileOption = 1;
enum : int32_t { kOk = 0, kBadOption = 3, kNoOutputFile = 7, kNoAddress = 8, kWriteFailed = 9 };

std::mutex g_mutex;
std::string g_options[kOptions];
std::string g_error;

int32_t fail(int32_t code, const char* text) {
    g_error = text;
    return code;
}

}  // namespace

WEBNAV_EXPORT int32_t WebNav_SetOption(int32_t option, const char* value) {
    std::lock_guard lock(g_mutex);
    if (option < 0 || option >= kOptions) return fail(kBadOption, "Unknown option.");
    g_options[option] = value ? value : "";
    return kOk;
}

WEBNAV_EXPORT int32_t WebNav_GetAPage(const char* address, const char* form_data, uint32_t flags) {
    std::lock_guard lock(g_mutex);
    if (!address || !*address) return fail(kNoAddress, "No page address given.");
    const std::string& out = g_options[kOutputFileOption];
    if (out.empty()) return fail(kNoOutputFile, "No output file set.");
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return fail(kWriteFailed, "The output file cannot be written.");
    std::fprintf(f, "%s\n%s\n%u\n", address, form_data ? form_data : "", flags);
    std::fclose(f);
    return kOk;
}

#ifndef WEBNAV_WITHOUT_ERR_STRING
WEBNAV_EXPORT void WebNav_GetErrString(char* text, uint32_t size) {
    std::lock_guard lock(g_mutex);
    if (!text || size == 0) return;
    const size_t n = std::min<size_t>(g_error.size(), size - 1);
    std::memcpy(text, g_error.data(), n);
    text[n] = '\0';
}
#endif

// What option n holds, for tests.
WEBNAV_EXPORT uint32_t WebNavStandinOption(int32_t option, char* buffer, uint32_t size) {
    std::lock_guard lock(g_mutex);
    if (option < 0 || option >= kOptions || !buffer || size == 0) return 0;
    const std::string& v = g_options[option];
    const size_t n = std::min<size_t>(v.size(), size - 1);
    std::memcpy(buffer, v.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}
