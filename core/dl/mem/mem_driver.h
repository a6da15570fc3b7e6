// The memory driver's control codes and the module's requests to it. Every
// request is one device control with an 80-byte request and an 80-byte reply;
// the reply's first word is preset to 0xFFFA so that only an answered request
// shows a reply tag. With an invalid handle nothing is sent.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/sync.h"

inline constexpr uint32_t MEMDRV_LOCK = 0x220004;
inline constexpr uint32_t MEMDRV_UNLOCK = 0x220008;
inline constexpr uint32_t MEMDRV_PAGE_COUNTS = 0x220010;
inline constexpr uint32_t MEMDRV_VERSION = 0x220014;
inline constexpr uint32_t MEMDRV_READ_CR0 = 0x220018;
inline constexpr uint32_t MEMDRV_WRITE_CR0 = 0x22001C;
inline constexpr uint32_t MEMDRV_CACHE_OFF_FIRST = 0x220020;
inline constexpr uint32_t MEMDRV_CACHE_OFF_LAST = 0x220034;
inline constexpr uint32_t MEMDRV_ARM_CAPTURE = 0x220038;
inline constexpr uint32_t MEMDRV_READ_CAPTURE = 0x22003C;
inline constexpr uint32_t MEMDRV_SET_WINDOW = 0x220040;
inline constexpr uint32_t MEMDRV_TRANSLATE = 0x220044;

inline constexpr uint32_t kMemDrvUnanswered = 0xFFFA;
inline constexpr uint32_t kMemDrvLockTag = 0x100000;
inline constexpr uint32_t kMemDrvUnlockTag = 0x200000;
inline constexpr uint32_t kMemDrvPageCountsTag = 0x400000;
inline constexpr uint32_t kMemDrvCr0Tag = 0x600000;
inline constexpr uint32_t kMemDrvTranslateTag = 0xE00000;
inline constexpr uint32_t kMemDrvVersion = 0x00020000;  // 2.0
inline constexpr uint32_t kMemDrvBufferSize = 80;

// Request and reply offsets beyond the documented ones (ours): a translation
// takes the length to examine at request +4 and answers the 64-bit physical
// address at +4 (all ones when the page's frame is not known) and the bytes
// that run physically contiguous from it at +12. A lock answers the high
// half of the physical address at +32.
inline constexpr uint32_t kMemDrvPhysicalUnknown = 0xFFFFFFFF;

inline constexpr const char* kMemDriverNtDevice = "\\\\.\\Vn_mem0";
inline constexpr const char* kMemDriver9xDevice = "\\\\.\\VN_MEM.VXD";
inline constexpr const char* kMemDriver9xFile = "vn_mem.vxd";
inline constexpr const char* kMemDriverService = "vn_mem";
inline constexpr const char* kMemDriverDisplayName = "Vastel Memory Diagnostics";

struct MemDrvBuffer {
    uint8_t bytes[kMemDrvBufferSize] = {};
    uint32_t word(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    void set_word(uint32_t offset, uint32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
    uint64_t qword(uint32_t offset) const {
        uint64_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
};

// One device control. NT clears both buffers first (the caller's buffers are
// taken as given on 9x) and presets the reply tag; the result of the call is
// not examined. Nothing is sent for an invalid handle.
void MemDriverRequest(plat::Handle driver, uint32_t code, MemDrvBuffer& request, MemDrvBuffer& reply, bool nt,
                      bool passInput = true);
// `code` with empty buffers; nothing examined.
void DriverCommand(plat::Handle driver, uint32_t code, bool nt);
// Places the value only for MEMDRV_SET_WINDOW (at reply +4) and answers reply
// +4 for every code.
uint32_t DriverCommandValue(plat::Handle driver, uint32_t code, uint32_t value, bool nt);
// Reply +8 when the reply carries the CR0 tag, else 0.
uint32_t ReadCr0(plat::Handle driver, bool nt);
void WriteCr0(plat::Handle driver, uint32_t value, bool nt);
// The driver's version word (major in the high 16 bits); 0 when it did not answer.
uint32_t ReadDriverVersion(plat::Handle driver, bool nt);
