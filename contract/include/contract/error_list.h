// The front end's error record and error event list as a test module sees
// them: two abstract interfaces that the front end implements (frontend/core)
// and a module calls without linking the front end. Modules are built
// separately, so the order of the operations is binding; append, never
// reorder.
//
// Every request carries the list in its errorList field as the handle of a
// small global memory block (the list's ticket) that names the list. A module
// resolves it with ResolveErrorEventList, which refuses a handle that names
// no ticket, so a stale or made-up value fails instead of reaching memory.
#pragma once
#include <cstdint>
#include <cstring>

#include "contract/error_stream.h"
#include "platform/memory.h"

class VErrorClass {
public:
    virtual ~VErrorClass() = default;
    virtual void SetCodeParts(uint16_t key1, uint16_t key2, uint16_t key3) = 0;
    virtual uint16_t GetCodePart1() const = 0;
    virtual uint16_t GetCodePart2() const = 0;
    virtual uint16_t GetCodePart3() const = 0;
    virtual void SetInternalDumpError(const uint8_t* data, uint32_t length) = 0;
    virtual void SetNoResourceEntryError() = 0;
    virtual void SetNoResourceTableError() = 0;
    virtual void SetDescription(const char* text) = 0;
    virtual const char* GetDescription() const = 0;
    virtual int32_t GetErrorNumber() const = 0;
    virtual void SetErrorNumber(int32_t number) = 0;
    virtual void SetRecommendedAction(const char* text) = 0;
    virtual const char* GetRecommendedAction() const = 0;
    virtual uint16_t Serialize(void* buffer, uint32_t size) const = 0;
    virtual int32_t GetTime() const = 0;
    virtual void DeleteItems() = 0;
    virtual uint16_t GetItemCount() const = 0;
    virtual bool AddUnsignedItem(const char* name, uint16_t textId, uint32_t value, uint32_t hexFlag) = 0;
    virtual bool AddUnsignedItem16(const char* name, uint16_t textId, uint16_t value, uint32_t hexFlag) = 0;
    virtual bool AddUnsignedItem8(const char* name, uint16_t textId, uint8_t value, uint32_t hexFlag) = 0;
    virtual bool AddDoubleItem(const char* name, uint16_t textId, double value) = 0;
    virtual bool AddFloatItem(const char* name, uint16_t textId, float value) = 0;
    virtual bool AddValueItem(const char* name, uint16_t textId, int32_t value) = 0;
    virtual bool AddValueItem16(const char* name, uint16_t textId, int16_t value) = 0;
    virtual bool AddValueItem8(const char* name, uint16_t textId, int8_t value) = 0;
    virtual bool AddArrayItem(const char* name, uint16_t textId, const uint8_t* bytes, uint32_t length) = 0;
    virtual bool AddUnsignedItemById(uint16_t nameId, uint16_t textId, uint32_t value, uint32_t hexFlag) = 0;
    virtual bool AddUnsignedItem16ById(uint16_t nameId, uint16_t textId, uint16_t value, uint32_t hexFlag) = 0;
    virtual bool AddUnsignedItem8ById(uint16_t nameId, uint16_t textId, uint8_t value, uint32_t hexFlag) = 0;
    virtual bool AddDoubleItemById(uint16_t nameId, uint16_t textId, double value) = 0;
    virtual bool AddFloatItemById(uint16_t nameId, uint16_t textId, float value) = 0;
    virtual bool AddValueItemById(uint16_t nameId, uint16_t textId, int32_t value) = 0;
    virtual bool AddValueItem16ById(uint16_t nameId, uint16_t textId, int16_t value) = 0;
    virtual bool AddValueItem8ById(uint16_t nameId, uint16_t textId, int8_t value) = 0;
    virtual bool AddArrayItemById(uint16_t nameId, uint16_t textId, const uint8_t* bytes, uint32_t length) = 0;
    virtual bool AddTextItemById(uint16_t textId) = 0;
    virtual bool AddTextItem(const char* text) = 0;
    virtual Typeless* GetItem(uint32_t index) const = 0;
    virtual Typeless* FindItem(const char* name) const = 0;
    // 0 filled from the table, 1 no entry, 2 no table.
    virtual int16_t LoadFromResource(const char* moduleFileName, uint32_t resourceId) = 0;
};

class VErrorEventList {
public:
    virtual ~VErrorEventList() = default;
    // A new record with these code parts, not yet in the list; null when it
    // cannot be had.
    virtual VErrorClass* NewError(uint16_t key1, uint16_t key2, uint16_t key3) = 0;
    // A new record read from the serialised form; null when the bytes are
    // not a whole serialised error.
    virtual VErrorClass* NewErrorFromData(const void* buffer, uint32_t size) = 0;
    // Appends under the list's lock; the new record's index. The list owns
    // the record from then on.
    virtual int32_t Add(VErrorClass* record) = 0;
    virtual uint32_t Count() = 0;
    // Throws for an index at or past the count.
    virtual VErrorClass* At(uint32_t index) = 0;
    virtual VErrorClass* Next(uint8_t reset) = 0;
    virtual bool Notify(uint32_t index) = 0;
};

// The block a request's errorList handle names.
struct ErrorListTicket {
    static constexpr uint32_t kGuard = 0x5A3C96A5;
    uint32_t guard;
    uint32_t size;  // sizeof(ErrorListTicket)
    VErrorEventList* list;
};

// The list behind a request's errorList field, or null when the value names
// no live list.
inline VErrorEventList* ResolveErrorEventList(uint32_t handle) {
    if (!handle || plat::mem_size(handle) < sizeof(ErrorListTicket)) return nullptr;
    void* base = plat::mem_lock(handle);
    if (!base) return nullptr;
    ErrorListTicket ticket;
    std::memcpy(&ticket, base, sizeof ticket);
    plat::mem_unlock(handle);
    if (ticket.guard != ErrorListTicket::kGuard || ticket.size != sizeof ticket) return nullptr;
    return ticket.list;
}
