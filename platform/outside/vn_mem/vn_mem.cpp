// The memory driver stand-in: "\Device\Vn_mem0" with the link "Vn_mem0"
// (the NT driver, vn_mem.so), or "VN_MEM.VXD" (the 9x device, vn_mem.vxd).
//
// It serves the memory module's control codes over this process's memory:
// translation of a locked block's pages through /proc/self/pagemap (frames
// are readable only with the administrator's rights; without them a page's
// frame is unknown and the answer says so), the 9x-style lock and unlock of
// blocks it maps itself (below 2 GiB, populated and locked), page counts from
// /proc/meminfo and the version 2.0. The processor's control register, the
// chipset caches and trap capture are beyond a user process: those requests
// are accepted and answer nothing, as a driver that found no such hardware.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/devices.h"

namespace {

constexpr const char* kDeviceName = "\\Device\\Vn_mem0";
constexpr const char* kLinkName = "\\DosDevices\\Vn_mem0";
constexpr uint32_t kBufferSize = 80;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kFrameMask = (1ull << 55) - 1;
constexpr uint64_t kPresent = 1ull << 63;

enum : uint32_t {
    kLock = 0x220004,
    kUnlock = 0x220008,
    kPageCounts = 0x220010,
    kVersion = 0x220014,
    kReadCr0 = 0x220018,
    kWriteCr0 = 0x22001C,
    kCacheOffFirst = 0x220020,
    kCacheOffLast = 0x220034,
    kArmCapture = 0x220038,
    kReadCapture = 0x22003C,
    kSetWindow = 0x220040,
    kTranslate = 0x220044,
};

uint32_t get32(const uint8_t* b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
void put32(uint8_t* b, uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void put64(uint8_t* b, uint32_t at, uint64_t v) { std::memcpy(b + at, &v, 8); }

// The frame of a page of this process, 0 when it is not known.
uint64_t frame_of(int pagemap, uint64_t address) {
    if (pagemap < 0) return 0;
    uint64_t entry = 0;
    if (::pread(pagemap, &entry, sizeof entry, static_cast<off_t>(address / kPage * sizeof entry)) !=
        static_cast<ssize_t>(sizeof entry))
        return 0;
    return (entry & kPresent) ? (entry & kFrameMask) : 0;
}

// Physical address of `address` and the bytes that run contiguous from it
// within `length`; false when the frame is not known.
bool translate(uint64_t address, uint64_t length, uint64_t* physical, uint64_t* contiguous) {
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const uint64_t first = frame_of(pagemap, address);
    bool known = first != 0;
    if (known) {
        *physical = first * kPage + (address % kPage);
        uint64_t run = kPage - address % kPage;
        for (uint64_t page = 1; run < length; ++page) {
            if (frame_of(pagemap, (address & ~(kPage - 1)) + page * kPage) != first + page) break;
            run += kPage;
        }
        *contiguous = run < length ? run : length;
    }
    if (pagemap >= 0) ::close(pagemap);
    return known;
}

uint64_t meminfo_kb(const char* key) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    uint64_t value = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            value = std::strtoull(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

uint32_t pages_of_kb(uint64_t kb) {
    const uint64_t pages = kb / 4;
    return pages > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(pages);
}

class MemoryDriver : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        if (!io.buffer || io.out_length < kBufferSize) {
            // Requests without room for an answer are accepted and answered with nothing.
            io.information = 0;
            return plat::kNtSuccess;
        }
        uint8_t* b = io.buffer;
        uint8_t in[kBufferSize] = {};
        if (io.in_length) std::memcpy(in, b, io.in_length < kBufferSize ? io.in_length : kBufferSize);
        io.information = 0;
        switch (io.code) {
        case kVersion:
            std::memset(b, 0, kBufferSize);
            put32(b, 8, 0x00020000);
            io.information = kBufferSize;
            break;
        case kTranslate: {
            const uint64_t linear = get32(in, 0);
            uint64_t length = get32(in, 4);
            if (length == 0) length = kPage;
            uint64_t physical = ~0ull, contiguous = 0;
            std::memset(b, 0, kBufferSize);
            put32(b, 0, 0xE00000);
            if (!translate(linear, length, &physical, &contiguous)) physical = ~0ull;
            put64(b, 4, physical);
            put64(b, 12, contiguous);
            io.information = kBufferSize;
            break;
        }
        case kLock: {
            const uint32_t size = get32(in, 4);
            std::memset(b, 0, kBufferSize);
            put32(b, 0, 0xFFFA);
            void* block = lock_block(size);
            if (block) {
                uint64_t physical = ~0ull, contiguous = 0;
                translate(reinterpret_cast<uintptr_t>(block), kPage, &physical, &contiguous);
                put32(b, 0, 0x100000);
                put32(b, 20, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
                put64(b, 28, physical);
            }
            io.information = kBufferSize;
            break;
        }
        case kUnlock: {
            std::memset(b, 0, kBufferSize);
            put32(b, 0, unlock_block(get32(in, 0)) ? 0x200000 : 0xFFFA);
            io.information = kBufferSize;
            break;
        }
        case kPageCounts: {
            std::memset(b, 0, kBufferSize);
            put32(b, 0, 0x400000);
            uint64_t lockable_kb = meminfo_kb("MemAvailable");
            struct rlimit limit {};
            if (::geteuid() != 0 && ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                limit.rlim_cur / 1024 < lockable_kb)
                lockable_kb = limit.rlim_cur / 1024;
            put32(b, 4, pages_of_kb(lockable_kb));
            put32(b, 8, 0x100000);  // the 4 GB space of the original's addresses
            put32(b, 12, pages_of_kb(meminfo_kb("MemTotal")));
            put32(b, 16, pages_of_kb(meminfo_kb("MemFree")));
            put32(b, 60, pages_of_kb(meminfo_kb("Committed_AS")));
            io.information = kBufferSize;
            break;
        }
        case kSetWindow:
            window_ = get32(in, 4);
            break;
        case kReadCapture:
            std::memset(b, 0, kBufferSize);  // nothing captured
            io.information = kBufferSize;
            break;
        case kReadCr0:
        case kWriteCr0:
        case kArmCapture:
            break;
        default:
            if (io.code >= kCacheOffFirst && io.code <= kCacheOffLast && (io.code & 3) == 0) break;
            return plat::kNtInvalidDeviceRequest;
        }
        return plat::kNtSuccess;
    }

    ~MemoryDriver() override {
        for (auto& [address, size] : blocks_) {
            ::munlock(reinterpret_cast<void*>(address), size);
            ::munmap(reinterpret_cast<void*>(address), size);
        }
    }

private:
    void* lock_block(uint32_t size) {
        if (size == 0 || size % kPage != 0) return nullptr;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_POPULATE,
                         -1, 0);
        if (p == MAP_FAILED) return nullptr;
        if (::mlock(p, size) != 0) {
            ::munmap(p, size);
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_[reinterpret_cast<uintptr_t>(p)] = size;
        return p;
    }
    bool unlock_block(uint32_t address) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = blocks_.find(address);
        if (it == blocks_.end()) return false;
        ::munlock(reinterpret_cast<void*>(it->first), it->second);
        ::munmap(reinterpret_cast<void*>(it->first), it->second);
        blocks_.erase(it);
        return true;
    }

    std::mutex mutex_;
    std::map<uintptr_t, size_t> blocks_;
    uint32_t window_ = 0;
};

}  // namespace

#ifdef VN_MEM_VXD
// The 9x build, "vn_mem.vxd": the device exists while the file is loaded,
// as a dynamically loaded virtual device does.
namespace {
struct Registration {
    Registration() { plat::device_register_standin("VN_MEM.VXD", std::make_shared<MemoryDriver>()); }
    ~Registration() { plat::device_delete("\\Device\\VN_MEM.VXD"); }
};
Registration g_registration;
}  // namespace
#else
extern "C" __attribute__((visibility("default"))) uint32_t VslDriverEntry(void) {
    uint32_t status = plat::device_create(kDeviceName, std::make_shared<MemoryDriver>());
    if (status != plat::kNtSuccess) return status;
    status = plat::symlink_create(kLinkName, kDeviceName);
    if (status != plat::kNtSuccess) plat::device_delete(kDeviceName);
    return status;
}

extern "C" __attribute__((visibility("default"))) void VslDriverUnload(void) {
    plat::symlink_delete(kLinkName);
    plat::device_delete(kDeviceName);
}
#endif
