// The growable list template and the resource records of the hardware
// resource viewer (hrv.h). Header-only, so the lists of other callers (the
// front end's factory masks, the Super I/O controllers) need no viewer.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// List and viewer failures; what() is the text the caller shows.
class HrvError : public std::runtime_error {
public:
    explicit HrvError(const char* text) : std::runtime_error(text) {}
};

inline constexpr uint32_t kHrvListGuard = 0x5A3C96A5u;
inline constexpr const char* kHrvTextCorruption = "Error: memory corruption.";
inline constexpr const char* kHrvTextIndex = "Error: Index out of bounds.";
inline constexpr const char* kHrvTextAllocation = "Memory Allocation Error";

// Pointer form (T a pointer): the list owns the array only; DeleteAll deletes
// the objects. Value form: the elements live in the array and growth moves
// them, so nothing an element owns is freed while a copy still uses it.
template <typename T>
class TTypeList {
public:
    uint32_t Guard = kHrvListGuard;
    uint32_t Capacity = 0;
    uint32_t Count = 0;
    T* Items = nullptr;

    TTypeList() { Grow(); }
    ~TTypeList() { delete[] Items; }

    // A copy holds its own array (for pointers: the same pointers, not owned).
    TTypeList(const TTypeList& other) : Guard(kHrvListGuard) {
        Items = new T[other.Capacity ? other.Capacity : 1]();
        Capacity = other.Capacity ? other.Capacity : 1;
        for (uint32_t i = 0; i < other.Count && i < other.Capacity; ++i) Items[i] = other.Items[i];
        Count = other.Count <= other.Capacity ? other.Count : 0;
    }
    TTypeList& operator=(const TTypeList& other) {
        if (this != &other) {
            TTypeList copy(other);
            swap(copy);
        }
        return *this;
    }
    TTypeList(TTypeList&& other) noexcept : Guard(other.Guard), Capacity(other.Capacity), Count(other.Count), Items(other.Items) {
        other.Capacity = other.Count = 0;
        other.Items = nullptr;
    }
    TTypeList& operator=(TTypeList&& other) noexcept {
        if (this != &other) {
            delete[] Items;
            Guard = other.Guard;
            Capacity = other.Capacity;
            Count = other.Count;
            Items = other.Items;
            other.Capacity = other.Count = 0;
            other.Items = nullptr;
        }
        return *this;
    }
    void swap(TTypeList& o) noexcept {
        std::swap(Guard, o.Guard);
        std::swap(Capacity, o.Capacity);
        std::swap(Count, o.Count);
        std::swap(Items, o.Items);
    }

    bool Intact() const { return Guard == kHrvListGuard; }

    // On a corrupt list nothing is stored: its sizes cannot be trusted.
    void Add(const T& item) {
        if (!Intact()) return;
        if (Count >= Capacity) Grow();
        if (Count >= Capacity || !Items) return;
        Items[Count++] = item;
    }
    void Add(T&& item) {
        if (!Intact()) return;
        if (Count >= Capacity) Grow();
        if (Count >= Capacity || !Items) return;
        Items[Count++] = std::move(item);
    }

    T* At(uint32_t index) {
        if (!Intact()) throw HrvError(kHrvTextCorruption);
        if (index >= Count) throw HrvError(kHrvTextIndex);
        return &Items[index];
    }
    const T* At(uint32_t index) const { return const_cast<TTypeList*>(this)->At(index); }

    uint32_t GetCount() const { return Intact() ? Count : 0; }
    uint32_t GetCapacity() const { return Capacity; }
    void Clear() { Count = 0; }

    void DeleteAll()
        requires std::is_pointer_v<T>
    {
        for (uint32_t i = 0; i < GetCount(); ++i) {
            delete Items[i];
            Items[i] = nullptr;
        }
        if (Intact()) Clear();
    }

    void Grow() {
        if (!Intact()) return;
        // A list copied from a small one may hold fewer than four slots; it
        // still grows by at least one.
        const uint32_t step = Capacity == 0 ? 64 : (Capacity / 4 ? Capacity / 4 : 1);
        const uint32_t grown = Capacity + step;
        if (grown <= Capacity) throw HrvError(kHrvTextAllocation);  // wrapped
        T* fresh = new (std::nothrow) T[grown]();
        if (!fresh) throw HrvError(kHrvTextAllocation);
        for (uint32_t i = 0; i < Count; ++i) fresh[i] = std::move(Items[i]);
        delete[] Items;
        Items = fresh;
        Capacity = grown;
    }
};

// A resource held by a device.
struct HrvResource {
    enum : uint32_t { kNone = 0, kInterrupt = 1, kDma = 2, kPort = 3, kMemory = 4 };
    uint32_t Type = 0;
    uint32_t Reserved = 0;
    uint32_t Start = 0;
    uint32_t End = 0;

    static const char* GetTypeText(const HrvResource& r) { return TypeText(r.Type); }
    // Kinds outside the table read as "Unknown".
    static const char* TypeText(uint32_t type) {
        static const char* const kTexts[] = {"Unknown", "IRQ", "DMA", "I/O", "MEM"};
        return type < 5 ? kTexts[type] : kTexts[0];
    }
};
static_assert(sizeof(HrvResource) == 16);

inline constexpr size_t kHrvTextSize = 256;

// Copies at most size - 1 bytes and terminates; never splits a UTF-8 sequence.
inline void HrvCopyText(char* dst, size_t size, const char* src, size_t len = SIZE_MAX) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = 0;
    while (n < len && src[n] && n < size - 1) ++n;
    if (n < len && src[n]) {
        // Cut: back off continuation bytes of a sequence that would not fit.
        size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80) --cut;
        n = cut;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

struct HrvDeviceDriver {
    char DriverName[kHrvTextSize] = {};
    char Description[kHrvTextSize] = {};
};

namespace hrv {

// Appends an owned pointer; frees it when the list does not take it.
template <typename List, typename T>
void AddOwned(List& list, T* item) {
    uint32_t before = list.GetCount();
    try {
        list.Add(item);
    } catch (...) {
        delete item;
        throw;
    }
    if (list.GetCount() == before) delete item;
}

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t kRegResourceListType = 8;
enum : uint8_t { kPartialPort = 1, kPartialInterrupt = 2, kPartialMemory = 3, kPartialDma = 4 };

// Decodes a REG_RESOURCE_LIST value into new resources appended to `out`
// (a TTypeList<HrvResource*>). Only full descriptors that lie whole within
// `len` are read; all offsets are checked in 64 bits so nothing wraps.
template <typename List>
void DecodeResourceList(const uint8_t* data, uint32_t len, List& out, bool ports_only) {
    if (!data || len < 4) return;
    const uint64_t size = len;
    uint32_t full = le32(data);
    uint64_t pos = 4;
    for (uint32_t f = 0; f < full; ++f) {
        if (pos + 16 > size) return;
        uint32_t partials = le32(data + pos + 12);
        uint64_t end = pos + 16 + uint64_t(partials) * 16;
        if (end > size) return;
        const uint8_t* p = data + pos + 16;
        for (uint32_t i = 0; i < partials; ++i, p += 16) {
            HrvResource r;
            uint32_t start = le32(p + 4), length = le32(p + 12);
            switch (p[0]) {
                case kPartialPort:
                    r.Type = HrvResource::kPort, r.Start = start, r.End = start + length - 1;
                    break;
                case kPartialInterrupt:
                    r.Type = HrvResource::kInterrupt, r.Start = le32(p + 4);
                    break;
                case kPartialMemory:
                    r.Type = HrvResource::kMemory, r.Start = start, r.End = start + length - 1;
                    break;
                case kPartialDma:
                    r.Type = HrvResource::kDma, r.Start = le32(p + 4);
                    break;
                default:
                    continue;
            }
            if (ports_only && r.Type != HrvResource::kPort) continue;
            HrvResource* copy = new (std::nothrow) HrvResource(r);
            if (!copy) break;
            AddOwned(out, copy);
        }
        pos = end;
    }
}

}  // namespace hrv
