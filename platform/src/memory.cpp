#include "platform/memory.h"

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

// Under AddressSanitizer the arena keeps its free space and the slack and
// red zone behind each block poisoned, so that an overflow of a block, or a
// use after it was freed, is reported as for the heap.
#if defined(__SANITIZE_ADDRESS__)
#define VSL_ARENA_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSL_ARENA_POISONS 1
#endif
#endif
#ifdef VSL_ARENA_POISONS
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

namespace {

#ifdef VSL_ARENA_POISONS
constexpr size_t kRedZone = 16;
void poison(uintptr_t at, size_t bytes) { ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(at), bytes); }
void unpoison(uintptr_t at, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(at), bytes); }
// Objects in the arena hold heap pointers: the leak checker scans the live
// blocks as it scans globals, or what only they point to counts as leaked.
// Only the live blocks: a whole chunk would cost every process a walk of
// its 64 MiB at exit.
void scanned(void* p, size_t bytes) { __lsan_register_root_region(p, bytes); }
void unscanned(void* p, size_t bytes) { __lsan_unregister_root_region(p, bytes); }
#else
void scanned(void*, size_t) {}
void unscanned(void*, size_t) {}
constexpr size_t kRedZone = 0;
void poison(uintptr_t, size_t) {}
void unpoison(uintptr_t, size_t) {}
#endif

constexpr size_t kAlign = 16;
constexpr size_t kChunkBytes = size_t{64} << 20;  // arena grows in chunks of this size
constexpr size_t kOwnMappingBytes = size_t{16} << 20;  // larger blocks get a mapping of their own
constexpr uintptr_t kLowLimit = uintptr_t{1} << 31;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

void* map_low(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) + bytes > kLowLimit) {
        ::munmap(p, bytes);
        return nullptr;
    }
    return p;
}

// First-fit allocator over low mappings. Free ranges are kept by address so
// neighbours merge when a block is freed.
class LowArena {
public:
    void* allocate(size_t bytes) {
        // Nothing this large fits below 2 GiB; refusing it first also keeps
        // the rounding below from wrapping round to a tiny block.
        if (bytes >= kLowLimit) return nullptr;
        const size_t usable = bytes == 0 ? 1 : bytes;
        size_t need = round_up(usable, kAlign) + kRedZone;
        std::lock_guard lock(mutex_);
        if (need >= kOwnMappingBytes) {
            size_t len = round_up(need, 4096);
            void* p = map_low(len);
            if (!p) return nullptr;
            own_[reinterpret_cast<uintptr_t>(p)] = len;
            poison(reinterpret_cast<uintptr_t>(p) + usable, len - usable);
            scanned(p, len);
            return p;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if (it->second < need) continue;
                uintptr_t addr = it->first;
                size_t rest = it->second - need;
                spare_free_.push_back(free_.extract(it));
                if (rest) put_free(addr + need, rest);
                put_used(addr, need);
                unpoison(addr, usable);
                scanned(reinterpret_cast<void*>(addr), need);
                return reinterpret_cast<void*>(addr);
            }
            void* chunk = map_low(kChunkBytes);
            if (!chunk) return nullptr;
            poison(reinterpret_cast<uintptr_t>(chunk), kChunkBytes);
            put_free(reinterpret_cast<uintptr_t>(chunk), kChunkBytes);
            chunk_ends_.push_back(reinterpret_cast<uintptr_t>(chunk) + kChunkBytes);
        }
        return nullptr;
    }

    bool release(void* p) {
        auto addr = reinterpret_cast<uintptr_t>(p);
        std::lock_guard lock(mutex_);
        if (auto own = own_.find(addr); own != own_.end()) {
            unpoison(addr, own->second);  // the shadow of an unmapped range must read clean
            unscanned(p, own->second);
            ::munmap(p, own->second);
            own_.erase(own);
            return true;
        }
        auto it = used_.find(addr);
        if (it == used_.end()) return false;
        size_t len = it->second;
        spare_used_.push_back(used_.extract(it));
        unscanned(p, len);
        poison(addr, len);
        auto next = free_.lower_bound(addr);
        if (next != free_.end() && next->first == addr + len && !is_chunk_end(addr + len)) {
            len += next->second;
            const auto after = std::next(next);
            spare_free_.push_back(free_.extract(next));
            next = after;
        }
        if (next != free_.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == addr && !is_chunk_end(addr)) {
                prev->second += len;
                return true;
            }
        }
        put_free(addr, len);
        return true;
    }

private:
    // The maps' nodes are kept for reuse: every device request allocates and
    // frees a system buffer, and a heap allocation per node cost more than
    // the request itself. The keys are never already present.
    template <class Map, class Spare>
    static void put(Map& map, Spare& spare, uintptr_t addr, size_t len) {
        if (spare.empty()) {
            map.emplace(addr, len);
            return;
        }
        auto node = std::move(spare.back());
        spare.pop_back();
        node.key() = addr;
        node.mapped() = len;
        map.insert(std::move(node));
    }
    void put_free(uintptr_t addr, size_t len) { put(free_, spare_free_, addr, len); }
    void put_used(uintptr_t addr, size_t len) { put(used_, spare_used_, addr, len); }

    // Two chunks can lie back to back; their ranges must not merge.
    bool is_chunk_end(uintptr_t addr) const {
        for (uintptr_t e : chunk_ends_)
            if (e == addr) return true;
        return false;
    }

    std::mutex mutex_;
    std::map<uintptr_t, size_t> free_;
    std::unordered_map<uintptr_t, size_t> used_;
    std::unordered_map<uintptr_t, size_t> own_;
    std::vector<uintptr_t> chunk_ends_;
    std::vector<std::map<uintptr_t, size_t>::node_type> spare_free_;
    std::vector<std::unordered_map<uintptr_t, size_t>::node_type> spare_used_;
};

LowArena& arena() {
    static LowArena* a = new LowArena;  // lives to the very end of the process
    return *a;
}

struct Block {
    void* addr;
    size_t size;
    uint32_t flags;
    uint32_t locks;
};

class BlockTable {
public:
    // 0 once every handle number has been given out: never wrap onto old ones.
    MemHandle add(const Block& b) {
        std::lock_guard lock(mutex_);
        if (next_ == 0) return 0;
        MemHandle h = next_++;
        blocks_[h] = b;
        by_addr_[reinterpret_cast<uintptr_t>(b.addr)] = h;
        return h;
    }
    template <class F> auto with(MemHandle h, F f) -> decltype(f(static_cast<Block*>(nullptr))) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        return f(it == blocks_.end() ? nullptr : &it->second);
    }
    bool remove(MemHandle h, void** addr) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return false;
        *addr = it->second.addr;
        by_addr_.erase(reinterpret_cast<uintptr_t>(it->second.addr));
        blocks_.erase(it);
        return true;
    }
    MemHandle find(const void* p) {
        std::lock_guard lock(mutex_);
        auto it = by_addr_.find(reinterpret_cast<uintptr_t>(p));
        return it == by_addr_.end() ? 0 : it->second;
    }

private:
    std::mutex mutex_;
    MemHandle next_ = 0x10004;  // distinct from other handle kinds when read in a log
    std::unordered_map<MemHandle, Block> blocks_;
    std::unordered_map<uintptr_t, MemHandle> by_addr_;
};

BlockTable& blocks() {
    static BlockTable* t = new BlockTable;
    return *t;
}

}  // namespace

MemHandle mem_alloc(uint32_t flags, size_t bytes) {
    void* p = arena().allocate(bytes);
    if (!p) return 0;
    if (flags & kMemZeroInit) std::memset(p, 0, bytes == 0 ? 1 : bytes);
    MemHandle h = blocks().add({p, bytes, flags, 0});
    if (!h) arena().release(p);
    return h;
}

void* mem_lock(MemHandle h) {
    return blocks().with(h, [](Block* b) -> void* {
        if (!b) return nullptr;
        if (b->locks < 0xFF) ++b->locks;
        return b->addr;
    });
}

bool mem_unlock(MemHandle h) {
    return blocks().with(h, [](Block* b) {
        if (!b || b->locks == 0) return false;
        --b->locks;
        return true;
    });
}

size_t mem_size(MemHandle h) {
    return blocks().with(h, [](Block* b) -> size_t { return b ? b->size : 0; });
}

uint32_t mem_flags(MemHandle h) {
    return blocks().with(h, [](Block* b) -> uint32_t { return b ? ((b->flags & kMemShare) | (b->locks & 0xFF)) : 0; });
}

MemHandle mem_free(MemHandle h) {
    void* addr = nullptr;
    if (!blocks().remove(h, &addr)) return h;
    arena().release(addr);
    return 0;
}

MemHandle mem_handle_of(const void* p) { return p ? blocks().find(p) : 0; }

void* low_alloc(size_t bytes) { return arena().allocate(bytes); }

void low_free(void* p) {
    if (p) arena().release(p);
}

char* low_strdup(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    auto* p = static_cast<char*>(low_alloc(n + 1));
    if (!p) return nullptr;
    if (n) std::memcpy(p, text, n);
    p[n] = '\0';
    return p;
}

}  // namespace plat
