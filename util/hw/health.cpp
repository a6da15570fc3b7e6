// The server health driver: event-log records and BIOS environment strings.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hw/binding.h"
#include "hw/devices.h"
#include "hw/pending_services.h"
#include "hw/pirq_reset_hooks.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace {

// Talks to the health driver in fixed-layout byte blocks, built and read with put32 and get32. Log
// records come through a 32-byte command block that names a staging buffer in low memory, while
// the environment strings go through ev_request and come back in a reply of up to 1008 bytes. Each
// string call checks the path to the driver, the driver's own result word and the number of bytes
// returned before it reports success. The only state kept here is the sequence number of the log
// reads.
constexpr uint32_t kEventLogControl = 0x721DC;
constexpr uint32_t kGetByName = 0x72210;
constexpr uint32_t kSetVariable = 0x72214;
constexpr uint32_t kGetByNumber = 0x72218;
constexpr uint32_t kBlockSize = 32;
constexpr uint32_t kReadNextCommand = 0xE801;
constexpr uint8_t kStatusNoMore = 0x87;
constexpr uint8_t kStatus88 = 0x88;

constexpr uint32_t kReplySize = 1008;
constexpr uint32_t kReplyHeader = 8;  // result, length
// A 4-byte length, then 256 bytes of name and 256 of data: 4 + 256 + 256 = 516.
constexpr uint32_t kSetRequestSize = 516;
constexpr uint32_t kFieldSize = 256;
constexpr uint32_t kMaxNameChars = 255;
// A driver that never runs out of numbers must not keep the dump going for ever.
constexpr int32_t kMaxDumpedStrings = 4096;

// Callers size their buffers by the public constants, so these must agree with the copies below:
// 256 value bytes, and 255 name characters plus a NUL within 257.
static_assert(ZVX_EV_VALUE_SIZE == kFieldSize && ZVX_EV_NAME_SIZE == kMaxNameChars + 2);

enum KlgResult : int32_t { kDelivered = 0, kNoMore = 1, kNoDriver = 2, kCallFailed = 3, kEmpty = 4, k88 = 5, kOther = 6 };

std::atomic<uint32_t> g_sequence{0};

// Goes through memcpy because a field in a byte buffer need not be aligned for a uint32_t.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

bool driver_open() { return zvx::hw::health_driver() != plat::kInvalidHandle; }

// 0 with *returned set, 1 without the driver, else the call's error code
// after the failure report.
uint32_t ev_request(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                    uint32_t* returned, const char* name) {
    if (!driver_open()) return 1;
    if (zvx::device_control(zvx::hw::health_driver(), code, in, in_size, out, out_size, returned)) return 0;
    const uint32_t error = plat::last_error();
    OutputDebugLastError(name);
    // An error code of 0 after a failed call would read as success, so it becomes 1.
    return error != 0 ? error : 1;
}

// A reply's value bytes: its length field, never more than the reply holds.
uint32_t reply_length(const uint8_t* reply, uint32_t returned) {
    // With 20 bytes returned and a length field of 50, 12 bytes follow the header and the result
    // is 12; a reply of 8 bytes or fewer gives 0.
    const uint32_t present = returned > kReplyHeader ? std::min(returned, kReplySize) - kReplyHeader : 0;
    return std::min(get32(reply + 4), present);
}

}  // namespace

extern "C" {

bool Zvx_IsServerHealthDriverAvailable(void) { return driver_open(); }

bool ServerHealthDriverIoctl(uint32_t code, const void* request, void* reply, uint32_t* returned) {
    uint32_t got = 0;
    // Zeroed first, so a refused call leaves 0 and not the caller's old count.
    if (returned) *returned = 0;
    if (!driver_open() || !request || !reply) return false;
    // Both blocks must hold 32 bytes; their size is assumed here, not passed in.
    const bool ok = zvx::device_control(zvx::hw::health_driver(), code, request, kBlockSize, reply, kBlockSize, &got);
    if (returned) *returned = got;
    return ok;
}

int32_t Zvx_ReadFirstKLGRecord(void) { return 0; }

int32_t Zvx_ReadNextKLGRecord(uint8_t* record) {
    if (!driver_open()) return kNoDriver;
    if (!record) return kCallFailed;
    // The driver writes through a 32-bit address, so the record passes
    // through the low arena; what comes back is cut to the caller's buffer.
    uint8_t* staging = static_cast<uint8_t*>(plat::low_alloc(ZVX_KLG_RECORD_SIZE));
    if (!staging) return kCallFailed;
    // The whole record goes in, so the caller's buffer must be initialised and ZVX_KLG_RECORD_SIZE
    // bytes long before the call.
    std::memcpy(staging, record, ZVX_KLG_RECORD_SIZE);

    // The counter is raised before use, so the first read sends 1; being atomic, it gives
    // concurrent reads different numbers.
    const uint32_t sequence = ++g_sequence;
    uint8_t block[kBlockSize] = {};
    put32(block, kReadNextCommand);
    put32(block + 8, ZVX_KLG_RECORD_SIZE);
    put32(block + 12, sequence);
    put32(block + 16, plat::low_addr(staging));
    uint8_t reply[kBlockSize] = {};
    uint32_t returned = 0;

    // The pages are pinned while the driver writes to them. A failed lock does not stop the read,
    // it only skips the unlock.
    const bool locked = ::mlock(staging, ZVX_KLG_RECORD_SIZE) == 0;
    const bool ok = zvx::device_control(zvx::hw::health_driver(), kEventLogControl, block, sizeof block, reply,
                                        sizeof reply, &returned);
    if (locked) ::munlock(staging, ZVX_KLG_RECORD_SIZE);

    int32_t result = kCallFailed;
    // Status and count sit in the reply block, so anything shorter than the full 32 bytes counts
    // as a failed call.
    if (ok && returned < kBlockSize) {
        OutputDebugStringW95("Zvx_ReadNextKLGRecord: short reply of %u bytes\n", returned);
    } else if (ok) {
        const uint8_t status = reply[1];
        // The driver's count is capped, so the copy below stays within both buffers.
        const uint32_t delivered = std::min<uint32_t>(get32(reply + 8), ZVX_KLG_RECORD_SIZE);
        if (status == 0) {
            result = delivered > 0 ? kDelivered : kEmpty;
            std::memcpy(record, staging, delivered);
        } else {
            result = status == kStatusNoMore ? kNoMore : status == kStatus88 ? k88 : kOther;
        }
    }
    plat::low_free(staging);
    return result;
}

uint32_t Zvx_GetEvString(const char* name, char* value) {
    if (!name || !value) return 1;
    uint8_t reply[kReplySize] = {};
    uint32_t returned = 0;
    const uint32_t path = ev_request(kGetByName, name, static_cast<uint32_t>(std::strlen(name) + 1), reply, sizeof reply,
                                     &returned, "Zvx_GetEvString");
    const uint32_t result = get32(reply);
    if (path != 0 || result != 0 || returned < kReplyHeader) {
        OutputDebugStringW95("Zvx_GetEvString error ulResult= %x\n", result);
        return path != 0 ? path : 1;
    }
    const uint32_t n = std::min(reply_length(reply, returned), kFieldSize);
    std::memcpy(value, reply + kReplyHeader, n);
    // A value that fills all 256 bytes gets no terminator, so callers must bound their reads by
    // the field size.
    if (n < kFieldSize) value[n] = '\0';
    return 0;
}

uint32_t Zvx_GetEvStringByNumber(int32_t number, char* name, char* value) {
    if (!name || !value) return 1;
    uint8_t reply[kReplySize] = {};
    uint32_t returned = 0;
    const uint32_t n = static_cast<uint32_t>(number);
    const uint32_t path =
        ev_request(kGetByNumber, &n, sizeof n, reply, sizeof reply, &returned, "Zvx_GetEvStringByNumber");
    const uint32_t result = get32(reply);
    if (path != 0 || result != 0 || returned < kReplyHeader) {
        OutputDebugStringW95("Zvx_GetEvStringByNumber error ulResult= %x\n", result);
        return path != 0 ? path : 1;
    }
    const uint32_t total = reply_length(reply, returned);
    const char* data = reinterpret_cast<const char*>(reply + kReplyHeader);
    // The data is the name, a NUL, then the value: "AB", a NUL and "xyz" make a total of 6, with
    // name length 2 and value length 3.
    const uint32_t name_length = static_cast<uint32_t>(strnlen(data, total));
    const uint32_t copied = std::min(name_length, kMaxNameChars);
    std::memcpy(name, data, copied);
    name[copied] = '\0';
    // At least one byte must follow the name's NUL. A total of 3 for "AB" and its NUL fails here,
    // with the name already stored and the value untouched.
    if (name_length + 1 >= total) {
        OutputDebugStringW95("Zvx_GetEvStringByNumber buffer overrun in calling nth ev string n=%d name=%s\n", number,
                             name);
        return 1;
    }
    // The full name length is skipped, not the copied one, so a name cut to 255 characters does
    // not shift the value.
    const uint32_t value_length = std::min(total - (name_length + 1), kFieldSize);
    std::memcpy(value, data + name_length + 1, value_length);
    if (value_length < kFieldSize) value[value_length] = '\0';
    return 0;
}

uint32_t Zvx_SetEvString(const char* name, const void* data, uint32_t length) {
    // Null data is accepted with a length of 0; the data field then goes out as zeros.
    if (!name || length > kFieldSize || (length > 0 && !data)) {
        OutputDebugStringW95("Zvx_SetEvString: refused a name or data of %u bytes that does not fit\n", length);
        return 1;
    }
    uint8_t request[kSetRequestSize] = {};
    put32(request, length);
    // A longer name is cut to 255 bytes, so its zeroed 256-byte field still ends in a NUL.
    std::memcpy(request + 4, name, strnlen(name, kMaxNameChars));
    if (length) std::memcpy(request + 4 + kFieldSize, data, length);
    uint8_t reply[kReplySize] = {};
    uint32_t returned = 0;
    const uint32_t path =
        ev_request(kSetVariable, request, sizeof request, reply, sizeof reply, &returned, "Zvx_SetEvString");
    const uint32_t result = get32(reply);
    // Only the 4-byte result word is needed here, not the 8-byte header the two reads insist on.
    if (path != 0 || result != 0 || returned < sizeof result) {
        OutputDebugStringW95("Zvx_SetEvString error ulResult= %x\n", result);
        return path != 0 ? path : 1;
    }
    return 0;
}

}  // extern "C"

namespace zvx::hw {

void dump_health_environment_strings() {
    if (!driver_open()) return;
    for (int32_t n = 0; n < kMaxDumpedStrings; ++n) {
        // Both buffers are larger than what a call can store and are zeroed each round, so even a
        // full value prints with an end and a failed read shows nothing from the round before.
        char name[kReplySize] = {};
        char value[kReplySize] = {};
        const uint32_t r = Zvx_GetEvStringByNumber(n, name, value);
        OutputDebugStringW95("Ev String #%i:%s value:%s\n", n, name, value);
        // The first failure ends the dump, after its number has been logged.
        if (r != 0) break;
    }
}

void reset_klg_sequence_for_test() { g_sequence = 0; }

}  // namespace zvx::hw
