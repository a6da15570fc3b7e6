// Stand-in of the data-collection library. Its answers come from the
// environment and every call is appended, with its arguments, to the file
// $VSL_DCOL_LOG names:
//   VSL_DCOL_PRESENT       the equipment-present answer (default 1)
//   VSL_DCOL_MEMORY_FAILS  test-memory reads that fail before one succeeds
//                          (default 0; a negative number: every read fails)
// The test memory read holds 0x7F, then "MOD1", "RACK2", "BAY3" and "SLOT4"
// in their 16-byte fields, and 0xEE in every byte after them.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define DCOL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtol(text, nullptr, 10);
}

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    const char* path = std::getenv("VSL_DCOL_LOG");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

}  // namespace

DCOL_EXPORT int32_t _DataCollectionTestEquipmentPresent() {
    record("TestEquipmentPresent");
    return static_cast<int32_t>(env_number("VSL_DCOL_PRESENT", 1));
}
DCOL_EXPORT void _DataCollectionPowerCycle(uint16_t delay, uint16_t off, uint16_t third) {
    record("PowerCycle %u %u %u", delay, off, third);
}
DCOL_EXPORT void _DataCollectionRuninPass(uint32_t minutes, uint8_t kind) { record("RuninPass %u %u", minutes, kind); }
DCOL_EXPORT void _DataCollectionRuninFail(uint32_t minutes, const uint8_t* failure) {
    int32_t number = 0;
    if (failure) std::memcpy(&number, failure, sizeof number);
    record("RuninFail %u %d %u", minutes, number, failure ? failure[4] : 0u);
}
DCOL_EXPORT int32_t _DataCollectionSetMaxRunTime() { return 0; }
DCOL_EXPORT int32_t _DataCollectionSetSerialNumber() { return 0; }
DCOL_EXPORT int32_t _DataCollectionGetTestStatus() { return 0; }
DCOL_EXPORT int32_t _DataCollectionSetTestMemory() { return 0; }
DCOL_EXPORT int32_t _DataCollectionInitializeEquipment() {
    record("InitializeEquipment");
    return 1;
}
DCOL_EXPORT int32_t _DataCollectionHeartBeat() {
    record("HeartBeat");
    return 1;
}
DCOL_EXPORT void _DataCollectionSetPercentComplete(uint8_t percent) { record("SetPercentComplete %u", percent); }
DCOL_EXPORT int32_t _DataCollectionDownload() { return 0; }
DCOL_EXPORT int32_t _DataCollectionIsFirmwareUpdatable() { return 0; }
DCOL_EXPORT int32_t _DataCollectionGetSerialNumber() { return 0; }
DCOL_EXPORT int32_t _DataCollectionStartRunin() {
    record("StartRunin");
    return 1;
}
DCOL_EXPORT void _DataCollectionSetTestTime(uint16_t minutes) { record("SetTestTime %u", minutes); }
DCOL_EXPORT int32_t _DataCollectionGetInfFileStatus() { return 0; }

#ifndef DCOL_PARTIAL
namespace {
int g_memory_reads = 0;
}  // namespace

DCOL_EXPORT int32_t _DataCollectionDisplay(const char* text) {
    record("Display %s", text ? text : "(null)");
    return 1;
}
DCOL_EXPORT int32_t _DataCollectionGetTestMemory(uint8_t* buffer) {
    const long fails = env_number("VSL_DCOL_MEMORY_FAILS", 0);
    ++g_memory_reads;
    record("GetTestMemory %d", g_memory_reads);
    if (fails < 0 || g_memory_reads <= fails) return 0;
    std::memset(buffer, 0xEE, 1024);
    std::memset(buffer + 1, 0, 64);
    buffer[0] = 0x7F;
    std::memcpy(buffer + 1, "MOD1", 4);
    std::memcpy(buffer + 17, "RACK2", 5);
    std::memcpy(buffer + 33, "BAY3", 4);
    std::memcpy(buffer + 49, "SLOT4", 5);
    return 1;
}
#endif
