// RamTally: the memory statistics library. Its records have the layout of the
// original system's extended (64 bytes) and plain (32 bytes) memory status.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct RamTallyStats {
    uint32_t Length;  // 64
    uint32_t MemoryLoad;
    uint64_t TotalPhysical;
    uint64_t AvailablePhysical;
    uint64_t TotalPageFile;
    uint64_t AvailablePageFile;
    uint64_t TotalVirtual;
    uint64_t AvailableVirtual;
    uint64_t AvailableExtendedVirtual;
};
struct PlainMemoryStatus {
    uint32_t Length;  // 32
    uint32_t MemoryLoad;
    uint32_t TotalPhysical;
    uint32_t AvailablePhysical;
    uint32_t TotalPageFile;
    uint32_t AvailablePageFile;
    uint32_t TotalVirtual;
    uint32_t AvailableVirtual;
};
#pragma pack(pop)
static_assert(sizeof(RamTallyStats) == 64 && offsetof(RamTallyStats, TotalPhysical) == 8 &&
                  offsetof(RamTallyStats, AvailableExtendedVirtual) == 56,
              "RamTallyStats layout");
static_assert(sizeof(PlainMemoryStatus) == 32, "PlainMemoryStatus layout");

// The system call RamTally bound at load: the extended status (answers 1 on
// success, else 0 with the error in *error), else the plain one; neither when
// binding failed (loadError then holds why).
struct RamTallyBinding {
    int (*extended)(RamTallyStats* record, uint32_t* error) = nullptr;
    void (*plain)(PlainMemoryStatus* record) = nullptr;
    uint32_t loadError = 0;
};

// The logic of the exports over a given binding.
uint32_t RamTallyGetStats(const RamTallyBinding& binding, RamTallyStats* record);
// Field: the byte offset of the 64-bit count in RamTallyStats.
uint32_t RamTallyFormat(const RamTallyBinding& binding, size_t field, char* text, const char* unit);
// The binding the library makes at load on this system.
RamTallyBinding RamTallyBindSystem();

extern "C" {
typedef uint32_t (*RamTallyStatsFn)(RamTallyStats* record);
typedef uint32_t (*RamTallyTextFn)(char* text, const char* unit);
}
