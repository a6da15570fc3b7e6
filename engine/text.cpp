// Bounded text handling: kept lengths, texts behind 32-bit addresses, ids.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// The low arena lies below 2 GiB; the lowest 64 KiB are never mapped.
constexpr uintptr_t kLowestAddress = 0x10000;
constexpr uintptr_t kLowArenaEnd = 0x80000000u;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Copies what is readable of [address, address + length) into dest; returns
// the bytes copied. Reading through the kernel turns a bad address from a
// module's record into a short read instead of a fault.
size_t safe_read(char* dest, uintptr_t address, size_t length) {
    static bool kernel_read_works = true;
    if (!kernel_read_works) {
        std::memcpy(dest, reinterpret_cast<const void*>(address), length);
        return length;
    }
    iovec local{dest, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == ENOSYS || errno == EPERM) {
        // A sandbox without the call: fall back to reading directly.
        kernel_read_works = false;
        return safe_read(dest, address, length);
    }
    return 0;
}

}  // namespace

size_t utf8_cut(const char* text, size_t length) {
    // Cutting before a continuation byte would split a character: back off to
    // its lead byte, at most three bytes, so malformed text still keeps its
    // length instead of losing everything before a run of stray bytes.
    size_t n = length;
    while (n > 0 && length - n < 3 && is_continuation(text[n])) --n;
    return is_continuation(text[n]) ? length : n;
}

void copy_kept(char* dest, const char* text, size_t keep) {
    if (!text) {
        dest[0] = '\0';
        return;
    }
    size_t n = strnlen(text, keep + 1);
    if (n > keep) n = utf8_cut(text, keep);
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

size_t read_low_text(uint32_t address, char* dest, size_t keep) {
    dest[0] = '\0';
    keep = std::min(keep, kLowTextMax);
    uintptr_t at = address;
    if (at < kLowestAddress || at >= kLowArenaEnd) return 0;
    // One byte past the kept length tells whether the text goes on, so a cut
    // can respect character boundaries.
    char text[kLowTextMax + 2];
    const size_t want = keep + 1;
    size_t total = 0;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    while (total < want) {
        uintptr_t here = at + total;
        size_t chunk = std::min(want - total, page - (here % page));
        size_t got = safe_read(text + total, here, chunk);
        if (std::memchr(text + total, '\0', got)) {
            total += got;
            break;
        }
        total += got;
        if (got < chunk) break;  // unreadable beyond: the text ends here
    }
    text[total] = '\0';
    copy_kept(dest, text, keep);
    return std::strlen(dest);
}

void append_bounded(std::string& out, const char* text, size_t limit) {
    if (!text || out.size() >= limit) return;
    size_t room = limit - out.size();
    size_t n = strnlen(text, room + 1);
    if (n > room) n = utf8_cut(text, room);
    out.append(text, n);
}

void append_id(std::string& out, int32_t id, uint32_t module, size_t limit) {
    if (id >= ZVX_FIRST_MESSAGE_HANDLE) {
        append_bounded(out, GetMsgEx(id), limit);
    } else if (id > 0) {
        char text[kModuleStringSize] = {};
        GetModuleResourceString(module, static_cast<uint32_t>(id), text, sizeof text);
        text[sizeof text - 1] = '\0';
        append_bounded(out, text, limit);
    }
}

}  // namespace zvxeng
