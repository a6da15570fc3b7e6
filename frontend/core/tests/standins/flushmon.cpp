// Stand-in of the cache-flush library: every poll reports the number of
// pages written that $VSL_FLUSHMON_WRITTEN names (0 when unset).
#include <cstdint>
#include <cstdlib>

#define FLUSH_EXPORT extern "C" __attribute__((visibility("default")))

FLUSH_EXPORT int32_t _Initialize() { return 0; }
FLUSH_EXPORT void _CleanUp() {}
FLUSH_EXPORT int32_t _GetLastLazyCacheWrite(uint32_t* written) {
    const char* value = std::getenv("VSL_FLUSHMON_WRITTEN");
    *written = value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : 0;
    return 0;
}
