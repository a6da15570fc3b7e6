// The process-wide message buffer: texts stored once, named by handles.
//
// Appends are serialised; lookups take no lock. A text and its table entry are
// written before its handle is published (release), and GetMsgEx reads the
// published limit with acquire, so a reader never sees a handle whose text is
// not in place. Stored texts never move or change.
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/debug.h"
#include "platform/memory.h"
#include "text.h"
#include "zvx_util.h"

namespace {

constexpr size_t kBlockBytes = 63488;
constexpr int kBlocks = 5;
constexpr int32_t kFirstHandle = ZVX_FIRST_MESSAGE_HANDLE;
constexpr int32_t kHandleCount = 5120;
constexpr int32_t kEndHandle = kFirstHandle + kHandleCount;  // one past the last handle
constexpr char kTooLarge[] = "Message not added, too large to fit into message buffer";
// Room for this text (one handle, its bytes at the end of the last block) is
// kept free until it is needed, so a refusal always has a handle to give.
constexpr char kFull[] = "Message not added, message buffer full";

class MessageBuffer {
public:
    int32_t add(const char* text) {
        std::lock_guard lock(mutex_);
        if (!created_ && !create()) {
            plat::debug_output("AddMsgEx: message buffer could not be allocated\n");
            return 0;
        }
        size_t len = strnlen(text, kBlockBytes);
        if (len >= kBlockBytes) {
            text = kTooLarge;
            len = sizeof(kTooLarge) - 1;
        }
        if (int32_t h = place(text, len, full_handle_ == 0)) return h;
        if (full_handle_ == 0) full_handle_ = place(kFull, sizeof(kFull) - 1, false);
        if (full_handle_ == 0) plat::debug_output("AddMsgEx: message buffer unavailable\n");
        return full_handle_;
    }

    const char* get(int32_t handle) const {
        if (handle < kFirstHandle || handle >= next_.load(std::memory_order_acquire)) return "";
        const uint32_t* table = table_.load(std::memory_order_acquire);
        for (int i = 0; i < kBlocks; ++i) {
            if (last_[i].load(std::memory_order_acquire) >= handle) {
                const char* block = blocks_[i].load(std::memory_order_acquire);
                if (!block || !table) return "";
                return block + table[handle - kFirstHandle];
            }
        }
        return "";
    }

    void free_all() {
        std::lock_guard lock(mutex_);
        next_.store(kFirstHandle, std::memory_order_release);
        for (int i = 0; i < kBlocks; ++i) {
            last_[i].store(0, std::memory_order_relaxed);
            blocks_[i].store(nullptr, std::memory_order_relaxed);
            release(block_mem_[i]);
        }
        table_.store(nullptr, std::memory_order_relaxed);
        release(table_mem_);
        // Unlike a plain free, the buffer can be created again: a later
        // AddMsgEx must not write into released blocks.
        created_ = false;
        current_ = 0;
        offset_ = 0;
        full_handle_ = 0;
    }

private:
    static void release(plat::MemHandle& h) {
        if (!h) return;
        plat::mem_unlock(h);
        plat::mem_free(h);
        h = 0;
    }

    static char* allocate(plat::MemHandle& h, size_t bytes) {
        h = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit, bytes);
        if (!h) return nullptr;
        auto* p = static_cast<char*>(plat::mem_lock(h));
        if (!p) {
            plat::mem_free(h);
            h = 0;
        }
        return p;
    }

    bool create() {
        char* table = allocate(table_mem_, sizeof(uint32_t) * kHandleCount);
        char* block = table ? allocate(block_mem_[0], kBlockBytes) : nullptr;
        if (!block) {
            release(table_mem_);
            return false;
        }
        table_.store(reinterpret_cast<uint32_t*>(table), std::memory_order_release);
        blocks_[0].store(block, std::memory_order_release);
        next_.store(kFirstHandle, std::memory_order_release);
        current_ = 0;
        offset_ = 0;
        created_ = true;
        return true;
    }

    // Stores the text and returns its handle; 0 when it has no room. With
    // `reserve`, the full-buffer text's handle and bytes stay untouched.
    int32_t place(const char* text, size_t len, bool reserve) {
        const int32_t handle = next_.load(std::memory_order_relaxed);
        if (handle >= kEndHandle - (reserve ? 1 : 0)) return 0;
        auto room = [reserve](int block) {
            return kBlockBytes - (reserve && block == kBlocks - 1 ? sizeof(kFull) : 0);
        };
        const size_t need = len + 1;
        int block = current_;
        size_t offset = offset_;
        if (offset + need > room(block)) {
            if (block + 1 >= kBlocks || need > room(block + 1)) return 0;
            ++block;
            offset = 0;
            char* fresh = allocate(block_mem_[block], kBlockBytes);
            if (!fresh) return 0;
            blocks_[block].store(fresh, std::memory_order_release);
            current_ = block;
            offset_ = 0;
        }
        char* base = blocks_[block].load(std::memory_order_relaxed);
        std::memcpy(base + offset, text, len);
        base[offset + len] = '\0';
        table_.load(std::memory_order_relaxed)[handle - kFirstHandle] = static_cast<uint32_t>(offset);
        offset_ = offset + need;
        last_[block].store(handle, std::memory_order_release);
        next_.store(handle + 1, std::memory_order_release);
        return handle;
    }

    std::mutex mutex_;
    bool created_ = false;
    plat::MemHandle block_mem_[kBlocks] = {};
    plat::MemHandle table_mem_ = 0;
    std::atomic<char*> blocks_[kBlocks] = {};
    std::atomic<uint32_t*> table_{nullptr};
    std::atomic<int32_t> last_[kBlocks] = {};
    std::atomic<int32_t> next_{kFirstHandle};
    int current_ = 0;
    size_t offset_ = 0;
    int32_t full_handle_ = 0;
};

MessageBuffer& buffer() {
    static MessageBuffer instance;
    return instance;
}

}  // namespace

extern "C" {

MessageHandle AddMsgEx(const char* text) { return buffer().add(zvx::or_empty(text)); }

const char* GetMsgEx(MessageHandle handle) { return buffer().get(handle); }

void FreeGetMsgResourcesEx(void) { buffer().free_all(); }

}  // extern "C"
