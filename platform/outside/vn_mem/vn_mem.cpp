// The memory driver stand-in: "\Device\Vn_mem0" with the link "Vn_mem0"
// (the NT driver, vn_mem.so), or "VN_MEM.VXD" (the 9x device, vn_mem.vxd).
//
// It serves the memory module's control codes over this process's memory:
// translation of a locked block's pages through /proc/self/pagemap (frames
// are readable only with the administrator's rights; without them a page's
// frame is unknown and the answer says so), the 9x-style lock and unlock of
// blocks it maps itself (below 2 GiB, populated and locked), page counts from
// /proc/meminfo and the version 2.0. On a simulated machine the blocks are
// the machine's own memory and their physical addresses the machine's. The processor's control register, the
// chipset caches and trap capture are beyond a user process: those requests
// are accepted and answer nothing, as a driver that found no such hardware.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/devices.h"
#include "platform/standin_driver.h"
#include "platform/hardware.h"
#include "platform/memstatus.h"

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

// The frames of this process's pages, from /proc/self/pagemap (readable
// only with the administrator's rights; without them every frame is 0).
class Pagemap {
public:
    Pagemap() : fd_(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)) {}
    ~Pagemap() {
        if (fd_ >= 0) ::close(fd_);
    }
    Pagemap(const Pagemap&) = delete;
    Pagemap& operator=(const Pagemap&) = delete;

    // Physical address of `address` and the bytes that run physically
    // contiguous from it within `length`; false when its frame is not known.
    // The entries are read in growing batches, so a long run costs few reads
    // and a short one little.
    bool translate(uint64_t address, uint64_t length, uint64_t* physical, uint64_t* contiguous) {
        if (fd_ < 0) return false;
        const uint64_t page = address / kPage;
        const uint64_t pages = (address % kPage + length + kPage - 1) / kPage;
        uint64_t entries[kMaxBatch];
        uint64_t first = 0, run = 0, batch = kFirstBatch;
        for (uint64_t at = 0; at < pages;) {
            const uint64_t n = std::min({batch, pages - at, uint64_t{kMaxBatch}});
            const ssize_t got = ::pread(fd_, entries, n * sizeof entries[0], static_cast<off_t>((page + at) * 8));
            if (got < static_cast<ssize_t>(sizeof entries[0])) break;
            const uint64_t read = static_cast<uint64_t>(got) / sizeof entries[0];
            uint64_t i = 0;
            for (; i < read; ++i) {
                const uint64_t frame = (entries[i] & kPresent) ? (entries[i] & kFrameMask) : 0;
                if (at + i == 0) {
                    if (frame == 0) return false;
                    first = frame;
                } else if (frame != first + at + i) {
                    break;
                }
                ++run;
            }
            if (i < read) break;
            at += read;
            batch *= 2;
        }
        if (run == 0) return false;
        *physical = first * kPage + address % kPage;
        const uint64_t bytes = run * kPage - address % kPage;
        *contiguous = bytes < length ? bytes : length;
        return true;
    }

private:
    static constexpr uint64_t kFirstBatch = 64, kMaxBatch = 4096;
    int fd_;
};

// On a simulated machine a block is the machine's memory, one flat range:
// an address outside it has no physical address of the machine.
bool translate_machine(uint64_t address, uint64_t length, uint64_t* physical, uint64_t* contiguous) {
    plat::Machine& machine = plat::machine();
    uint32_t phys = 0;
    if (!machine.mem_physical_of(reinterpret_cast<const void*>(address), &phys)) return false;
    const uint64_t room = machine.ram_size() - phys;
    *physical = phys;
    *contiguous = length < room ? length : room;
    return true;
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
            if (!translate(linear, length, &physical, &contiguous)) physical = ~0ull, contiguous = 0;
            put64(b, 4, physical);
            put64(b, 12, contiguous);
            io.information = kBufferSize;
            break;
        }
        case kLock: {
            const uint32_t size = get32(in, 4);
            std::memset(b, 0, kBufferSize);
            put32(b, 0, 0xFFFA);
            void* block = lock_block(get32(in, 0), size);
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
            put32(b, 8, 0x100000);  // the 4 GB space of the original's addresses
            if (plat::machine().ram_size()) {
                // A simulated machine's memory: what its memory tests may take is free.
                plat::MemoryStatus status;
                plat::memory_status(&status);
                put32(b, 4, pages_of_kb(status.available_physical >> 10));
                put32(b, 12, pages_of_kb(status.total_physical >> 10));
                put32(b, 16, pages_of_kb(status.available_physical >> 10));
                put32(b, 60, pages_of_kb((status.total_physical - status.available_physical) >> 10));
                io.information = kBufferSize;
                break;
            }
            uint64_t lockable_kb = meminfo_kb("MemAvailable");
            struct rlimit limit {};
            if (::geteuid() != 0 && ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                limit.rlim_cur / 1024 < lockable_kb)
                lockable_kb = limit.rlim_cur / 1024;
            put32(b, 4, pages_of_kb(lockable_kb));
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
        for (auto& [address, block] : blocks_) release(address, block);
    }

private:
    struct Block {
        size_t size;
        bool machine;  // a view of the simulated machine's memory
    };

    bool translate(uint64_t address, uint64_t length, uint64_t* physical, uint64_t* contiguous) {
        if (plat::machine().ram_size()) return translate_machine(address, length, physical, contiguous);
        std::lock_guard<std::mutex> hold(mutex_);
        return pagemap_.translate(address, length, physical, contiguous);
    }

    // The process's own memory on the host. On a simulated machine the
    // requested address is the physical address of the machine's memory to
    // lock (its address space is the machine's memory), lent once at a time.
    void* lock_block(uint32_t linear, uint32_t size) {
        if (size == 0 || size % kPage != 0) return nullptr;
        std::lock_guard<std::mutex> hold(mutex_);
        plat::Machine& machine = plat::machine();
        if (machine.ram_size()) {
            uint32_t start = 0, end = 0;
            if (!machine.ram_for_tests(&start, &end) || linear < start || linear > end || size > end - linear)
                return nullptr;
            for (const auto& [address, block] : blocks_) {
                uint32_t at = 0;
                if (block.machine && machine.mem_physical_of(reinterpret_cast<void*>(address), &at) &&
                    uint64_t{at} < uint64_t{linear} + size && uint64_t{linear} < uint64_t{at} + block.size)
                    return nullptr;
            }
            void* p = machine.mem_map(linear, size);
            if (p) blocks_[reinterpret_cast<uintptr_t>(p)] = Block{size, true};
            return p;
        }
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_POPULATE,
                         -1, 0);
        if (p == MAP_FAILED) return nullptr;
        if (::mlock(p, size) != 0) {
            ::munmap(p, size);
            return nullptr;
        }
        blocks_[reinterpret_cast<uintptr_t>(p)] = Block{size, false};
        return p;
    }
    bool unlock_block(uint32_t address) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = blocks_.find(address);
        if (it == blocks_.end()) return false;
        release(it->first, it->second);
        blocks_.erase(it);
        return true;
    }
    static void release(uintptr_t address, const Block& block) {
        if (block.machine) {
            plat::machine().mem_unmap(reinterpret_cast<void*>(address), block.size);
            return;
        }
        ::munlock(reinterpret_cast<void*>(address), block.size);
        ::munmap(reinterpret_cast<void*>(address), block.size);
    }

    std::mutex mutex_;
    Pagemap pagemap_;
    std::map<uintptr_t, Block> blocks_;
    uint32_t window_ = 0;
};

}  // namespace

VSL_STANDIN_DRIVER(MemoryDriver, "VN_MEM.VXD", kDeviceName, kLinkName)
