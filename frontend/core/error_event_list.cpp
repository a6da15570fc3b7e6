/*
 * Keeps an ordered list of pointers to error records behind one mutex, plus a ticket in a memory
 * block through which another module can find the list. Add() appends and returns the index, At()
 * reads by index, Next() walks the list with a cursor, and Notify() passes an index to a window.
 * Several methods compare a guard value before they use the array, to notice overwritten memory.
 * The destructor frees the array but not the records; DestroyRecords() does that.
 */
#include "error_event_list.h"

#include <cstring>
#include <new>

#include "platform/memory.h"

ZVXErrorEventList::ZVXErrorEventList() {
    records_.array = new (std::nothrow) VErrorClass*[kInitialCapacity];
    // Raised only once the array exists, so capacity never promises room that was not allocated.
    if (records_.array) records_.capacity = kInitialCapacity;
    ticket_ = plat::mem_alloc(plat::kMemFixed | plat::kMemZeroInit, sizeof(ErrorListTicket));
    if (void* base = ticket_ ? plat::mem_lock(ticket_) : nullptr) {
        const ErrorListTicket ticket{ErrorListTicket::kGuard, sizeof(ErrorListTicket), this};
        std::memcpy(base, &ticket, sizeof ticket);
        plat::mem_unlock(ticket_);
    }
}

ZVXErrorEventList::~ZVXErrorEventList() {
    if (ticket_) {
        // Cleared first, so a module that still holds the handle sees no list.
        if (void* base = plat::mem_lock(ticket_)) {
            std::memset(base, 0, sizeof(ErrorListTicket));
            plat::mem_unlock(ticket_);
        }
        plat::mem_free(ticket_);
    }
    delete[] records_.array;
}

VErrorClass* ZVXErrorEventList::NewError(uint16_t key1, uint16_t key2, uint16_t key3) {
    return new (std::nothrow) ZVXErrorClass(key1, key2, key3);
}

VErrorClass* ZVXErrorEventList::NewErrorFromData(const void* buffer, uint32_t size) {
    auto* record = new (std::nothrow) ZVXErrorClass();
    // The half-made record is deleted here; the caller gets null for bad data just as for lack of
    // memory.
    if (record && !record->ZVXErrorClassFromData(buffer, size)) {
        delete record;
        return nullptr;
    }
    return record;
}

bool ZVXErrorEventList::Grow() {
    if (records_.guard != kGuard) return false;
    // Grows by a quarter: 100 becomes 125. Below 4 the division adds nothing, so kInitialCapacity
    // is used instead. The caller must hold lock_.
    const uint32_t capacity = records_.capacity + records_.capacity / 4;
    auto* array = new (std::nothrow) VErrorClass*[capacity > records_.capacity ? capacity : kInitialCapacity];
    // Thrown before any field changes, so the list keeps its old array and records.
    if (!array) throw ZVXListError("Memory Allocation Error");
    if (records_.count) std::memcpy(array, records_.array, records_.count * sizeof *array);
    delete[] records_.array;
    records_.array = array;
    records_.capacity = capacity > records_.capacity ? capacity : kInitialCapacity;
    return true;
}

// DestroyRecords() deletes what is added here, so the record must come from new and must not be
// deleted elsewhere while listed.
int32_t ZVXErrorEventList::Add(VErrorClass* record) {
    if (!record) return -1;
    std::lock_guard<std::mutex> hold(lock_);
    if (records_.count >= records_.capacity && !Grow()) throw ZVXListError("Error: memory corruption.");
    records_.array[records_.count++] = record;
    return static_cast<int32_t>(records_.count - 1);
}

void ZVXErrorEventList::DestroyRecords() {
    std::lock_guard<std::mutex> hold(lock_);
    // With a broken guard, count and pointers may be garbage, so nothing is deleted.
    if (records_.guard != kGuard) return;
    for (uint32_t i = 0; i < records_.count; ++i) delete records_.array[i];
    records_.count = 0;
}

uint32_t ZVXErrorEventList::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.guard == kGuard ? records_.count : 0;
}

uint32_t ZVXErrorEventList::Capacity() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.capacity;
}

VErrorClass* ZVXErrorEventList::At(uint32_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    if (records_.guard != kGuard) throw ZVXListError("Error: memory corruption.");
    if (index >= records_.count) throw ZVXListError("Error: Index out of bounds.");
    return records_.array[index];
}

// All callers share one cursor. A nonzero reset starts again at the first record and returns it.
VErrorClass* ZVXErrorEventList::Next(uint8_t reset) {
    std::lock_guard<std::mutex> hold(lock_);
    if (reset) readCursor_ = 0;
    if (records_.guard != kGuard || readCursor_ >= records_.count) return nullptr;
    return records_.array[readCursor_++];
}

bool ZVXErrorEventList::Notify(uint32_t index) {
    plat::Window window;
    {
        // The window is copied and the lock released before sending: a handler that calls back
        // into the list would otherwise wait on this same mutex.
        std::lock_guard<std::mutex> hold(lock_);
        window = window_;
    }
    if (!window) return false;
    return plat::send_message(window, WM_DL_ERROR_ADDED, index, 0) != 0;
}

void ZVXErrorEventList::SetWindow(plat::Window window) {
    std::lock_guard<std::mutex> hold(lock_);
    window_ = window;
}
