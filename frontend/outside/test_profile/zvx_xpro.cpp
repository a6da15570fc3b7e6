// Stand-in of the profile-proxy library: a fixed profile whose answers show
// what reached it.
#include <cstdint>
#include <cstdio>
#include <cstring>

class VErrorEventList;

#define XPRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// This flag alone decides what IsDiagExecModuleLoaded answers; LoadDiagExecModule does not touch
// it.
int32_t g_initialized = 0;
// Kept only for the null test in GetTDF; the library neither follows nor frees it.
VErrorEventList* g_list = nullptr;
}  // namespace

XPRO_EXPORT int32_t Initialize() { return g_initialized = 1; }
XPRO_EXPORT int32_t Uninitialize() { return g_initialized = 0; }
XPRO_EXPORT int32_t GetMajorVersion() { return XPRO_MAJOR; }
XPRO_EXPORT int32_t GetMinorVersion() { return XPRO_MINOR; }
// The answer is the status plus one, so a caller passing 5 gets 6 and can tell that its argument
// arrived.
XPRO_EXPORT int32_t SetProfileStatus(uint32_t status) { return static_cast<int32_t>(status) + 1; }
// text is both input and output. The name is copied out first because snprintf must not read from
// the buffer it writes. At most 200 characters are kept, so the result needs up to 7 + 200 + 1 =
// 208 bytes of the caller's buffer.
XPRO_EXPORT int32_t LoadDiagExecModule(char* text) {
    if (!text) return 0;
    char name[201];
    std::snprintf(name, sizeof name, "%s", text);
    std::snprintf(text, 256, "loaded:%s", name);
    return 1;
}
XPRO_EXPORT int32_t IsDiagExecModuleLoaded() { return g_initialized; }
// The sum shows that all four arguments arrived: 1, 2, 3 and 4 give 10.
XPRO_EXPORT int32_t GetNextProfiledTest(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<int32_t>(a + b + c + d);
}
XPRO_EXPORT int32_t CheckProfileMask(uint32_t, uint32_t) { return 0; }
XPRO_EXPORT uint8_t SetProfiledTestParameters(uint32_t a, uint32_t b) { return a == b; }
// Either output may be null and is then skipped; the known name still answers 1.
XPRO_EXPORT int32_t GetDXMParameter(const char* name, int32_t* number, char* text) {
    if (!name || std::strcmp(name, "TestType") != 0) return 0;
    if (number) *number = 7;
    if (text) std::snprintf(text, 256, "%s", "Quick");
    return 1;
}
XPRO_EXPORT int32_t GetStationParameterULong(const char* name, uint32_t* answer) {
    // Here the output is required, and a refused call leaves it unchanged.
    if (!name || !answer || std::strcmp(name, "RunInMins") != 0) return 0;
    *answer = 30;
    return 1;
}
XPRO_EXPORT int32_t GetStationParameterBool(const char* name, uint8_t* answer) {
    if (!name || !answer || std::strcmp(name, "ExitOnPass") != 0) return 0;
    *answer = 1;
    return 1;
}
XPRO_EXPORT int32_t GetStationParameterString(const char* name, char* text) {
    if (!name || !text || std::strcmp(name, "DiagTitle") != 0) return 0;
    std::snprintf(text, 256, "%s", "Station Title");
    return 1;
}
XPRO_EXPORT void InitProfileMask(uint32_t) {}
XPRO_EXPORT void SetErrorEventList(VErrorEventList* list) { g_list = list; }
// Whether the error event list reached the library.
XPRO_EXPORT int32_t GetTDF() { return g_list ? 1 : 0; }
