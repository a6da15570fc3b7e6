// The module's test-parameter area: allocation, lock, writers and readers.
#include <cstring>

#include "dl_param_area.h"
#include "zvx_util.h"

namespace {

// A bounded copy into a fixed field that is terminated only when the text is
// shorter, cut before a character rather than through it; the rest is zeroed.
void copy_field(char* field, size_t size, const char* text) {
    // The whole field is cleared first, so a null text leaves only zeros and a shorter text needs
    // no separate NUL.
    std::memset(field, 0, size);
    if (!text) return;
    // Looking one byte past the field tells a text that fits exactly from one that must be cut. It
    // also keeps text[n] below readable, since a text that is cut has at least size + 1 bytes.
    size_t n = strnlen(text, size + 1);
    if (n > size) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until the
        // first dropped byte starts one. With size 4 and the bytes 'a' 'b' 'c' 0xC3 0xA9, n starts
        // at 4 on 0xA9, falls to 3 on 0xC3, and three bytes are copied.
        n = size;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text, n);
}

}  // namespace

bool TestParameterArea::AllocateTestParameterArea(uint32_t units) {
    // One area at a time: a second call fails and leaves the existing area untouched until
    // FreeTestParameterArea clears the handle.
    if (paramHandle_ || units == 0) return false;
    paramHandle_ = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit, size_t{units} * kParameterAreaUnit);
    LogGlobalFlagsInfo("TestParameterArea", paramHandle_);
    // Nothing is locked yet, so the writers refuse until LockTestParameterArea supplies a base.
    // The offset and open records are reset even when the allocation failed.
    paramWriteOffset_ = 0;
    paramBlock_ = paramGroupBox_ = paramListBox_ = paramComboBox_ = OpenRecord{};
    return paramHandle_ != 0;
}

void TestParameterArea::FreeTestParameterArea() {
    if (!paramHandle_) return;
    LogGlobalFlagsInfo("DL_DL, GlobalFree", paramHandle_);
    // The lock is released before the block is freed. Base and size are cleared with it, so
    // HasParameterSpace and GetParameterRecord refuse once the area is gone.
    if (paramBase_) plat::mem_unlock(paramHandle_);
    paramBase_ = nullptr;
    paramLockedSize_ = 0;
    plat::mem_free(paramHandle_);
    paramHandle_ = 0;
}

bool TestParameterArea::LockTestParameterArea() {
    void* p = plat::mem_lock(paramHandle_);
    LogGlobalFlagsInfo("DL_DL, GlobalLock", paramHandle_);
    if (!p) return false;
    // The new lock is taken before the old one is dropped, so the moveable block stays held
    // throughout and cannot shift between the two.
    if (paramBase_) plat::mem_unlock(paramHandle_);  // locked twice: keep one lock
    paramBase_ = static_cast<uint8_t*>(p);
    // The size is asked of the block itself, not worked out from the units requested, and it is
    // the limit for both the writers and GetParameterRecord.
    paramLockedSize_ = plat::mem_size(paramHandle_);
    return true;
}

void TestParameterArea::UnlockTestParameterArea() {
    // A call without a lock releases nothing, which keeps the lock count balanced. Open records
    // are remembered as offsets, so they still hold if the next lock puts the block at another
    // address.
    if (paramBase_) plat::mem_unlock(paramHandle_);
    LogGlobalFlagsInfo("DL_DL, GlobalUnlock", paramHandle_);
    paramBase_ = nullptr;
    paramLockedSize_ = 0;
}

// --- writer steps -------------------------------------------------------------

bool TestParameterArea::HasParameterSpace(uint64_t n) const {
    // The room left is subtracted rather than n added to the offset, so a huge n cannot wrap; the
    // middle test keeps the subtraction from going below zero. With 100 bytes locked and the
    // offset at 90, 10 bytes fit and 11 do not. Without a lock nothing fits, not even zero bytes.
    return paramBase_ && paramWriteOffset_ <= paramLockedSize_ && n <= paramLockedSize_ - paramWriteOffset_;
}

// Only the lock is checked here. The room has to be confirmed with HasParameterSpace first, as the
// pointer may stand at the very end of the area.
uint8_t* TestParameterArea::GetParameterWritePointer() const { return paramBase_ ? paramBase_ + paramWriteOffset_ : nullptr; }

bool TestParameterArea::FillParameterRecordHeader(uint8_t* record, ParameterRecordKind kind, uint32_t length,
                                                  const char* name, int32_t displayMask) {
    // The header is copied to the start of the record, so each record type passed here must begin
    // with a ParameterRecordHeader. The callers hand in a local record and copy it to the area
    // once complete.
    if (!paramBlock_.open || !record) return false;
    ParameterRecordHeader h{};
    h.kind = static_cast<uint8_t>(kind);
    h.length = static_cast<int32_t>(length);
    // A name that fills the field gets no NUL from copy_field, so a reader cannot count on one
    // inside the name itself.
    copy_field(h.name, sizeof h.name, name);
    h.terminator = 0;
    h.displayMask = displayMask;
    std::memcpy(record, &h, sizeof h);
    return true;
}

bool TestParameterArea::AdvanceParameterOffset(uint32_t n) {
    // The offset moves without a look at the space left; the caller has already tested the same
    // number of bytes.
    if (!paramBlock_.open) return false;
    paramWriteOffset_ += n;
    return true;
}

void TestParameterArea::CountParameterRecord() {
    if (!paramBlock_.open || !paramBase_) return;
    // Counts are read and written through memcpy because an edit text record has any length, so
    // the records after it may start at unaligned addresses.
    auto bump = [this](uint32_t at) {
        int32_t v;
        std::memcpy(&v, paramBase_ + at, sizeof v);
        ++v;
        std::memcpy(paramBase_ + at, &v, sizeof v);
    };
    bump(paramBlock_.offset + offsetof(ParameterBlockHeader, recordCount));
    // The open containers are tracked by kind, not as a stack of parents, so a record counts in
    // each one that is open. A radio button added with a group box and a list box open raises
    // recordCount and both childCount fields by one, which makes the group's count cover nested
    // records too.
    for (const OpenRecord* c : {&paramGroupBox_, &paramListBox_, &paramComboBox_})
        if (c->open) bump(c->offset + offsetof(ContainerParameterRecord, childCount));
}

// --- writers ------------------------------------------------------------------

bool TestParameterArea::BeginTestParameters(int32_t blockId) {
    // The write offset is not rewound, so blocks lie one after another in the area. When the
    // header does not fit, no block is open and the record writers refuse until a later begin
    // succeeds.
    paramBlock_.offset = paramWriteOffset_;
    // A block left open before is closed either way: its header is no longer
    // the one the counts would go to.
    paramBlock_.open = false;
    if (!HasParameterSpace(sizeof(ParameterBlockHeader))) return false;
    paramBlock_.open = true;
    const ParameterBlockHeader h{blockId, static_cast<int32_t>(sizeof h), 0};
    std::memcpy(GetParameterWritePointer(), &h, sizeof h);
    return AdvanceParameterOffset(sizeof h);
}

bool TestParameterArea::EndTestParameters() {
    // Nothing is written at the end, since CountParameterRecord has kept the header's count
    // current with each record. The result is true even if no block was open.
    paramBlock_.open = false;
    return true;
}

bool TestParameterArea::BeginContainer(OpenRecord& slot, ParameterRecordKind kind, int32_t titleId, const char* name,
                                       int32_t displayMask) {
    if (!paramBlock_.open || !HasParameterSpace(sizeof(ContainerParameterRecord))) return false;
    // The start is noted before the offset moves on, because later records find this one's
    // childCount through it. The length stored in the header covers the container record alone;
    // its children follow as records of their own.
    const uint32_t at = paramWriteOffset_;
    ContainerParameterRecord r{};
    if (!FillParameterRecordHeader(reinterpret_cast<uint8_t*>(&r), kind, sizeof r, name, displayMask)) return false;
    r.childCount = 0;
    r.titleId = titleId;
    std::memcpy(GetParameterWritePointer(), &r, sizeof r);
    AdvanceParameterOffset(sizeof r);
    // Pointer before the count and open flag after it: a container counts in
    // those already open, and one that replaces an open container of its own
    // kind counts once in itself.
    slot.offset = at;
    CountParameterRecord();
    slot.open = true;
    return true;
}

bool TestParameterArea::EndContainer(OpenRecord& slot) {
    // Closing a container only stops further counting in it. The result tells whether the block is
    // still open, not whether this container was.
    slot.open = false;
    return paramBlock_.open;
}

bool TestParameterArea::BeginGroupBox(int32_t titleId, const char* name, int32_t displayMask) {
    return BeginContainer(paramGroupBox_, ParameterRecordKind::GroupBox, titleId, name, displayMask);
}
bool TestParameterArea::EndGroupBox() { return EndContainer(paramGroupBox_); }
bool TestParameterArea::BeginListBox(int32_t titleId, const char* name, int32_t displayMask) {
    return BeginContainer(paramListBox_, ParameterRecordKind::ListBox, titleId, name, displayMask);
}
bool TestParameterArea::EndListBox() { return EndContainer(paramListBox_); }
bool TestParameterArea::BeginComboBox(int32_t titleId, const char* name, int32_t displayMask) {
    return BeginContainer(paramComboBox_, ParameterRecordKind::ComboBox, titleId, name, displayMask);
}
bool TestParameterArea::EndComboBox() { return EndContainer(paramComboBox_); }

bool TestParameterArea::AddSelection(ParameterRecordKind kind, int32_t titleId, uint8_t quick, uint8_t longTest,
                                     const char* name, int32_t displayMask) {
    SelectionParameterRecord r{};
    if (!paramBlock_.open || !HasParameterSpace(sizeof r)) return false;
    if (!FillParameterRecordHeader(reinterpret_cast<uint8_t*>(&r), kind, sizeof r, name, displayMask)) return false;
    r.titleId = titleId;
    // The current value starts as the quick one, so a reader gets the quick setting until
    // something changes the record. The longTest value is only stored beside it.
    r.current = quick;
    r.quick = quick;
    r.longTest = longTest;
    std::memcpy(GetParameterWritePointer(), &r, sizeof r);
    AdvanceParameterOffset(sizeof r);
    CountParameterRecord();
    return true;
}

bool TestParameterArea::AddRadioButtonRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name,
                                             int32_t displayMask) {
    return AddSelection(ParameterRecordKind::RadioButton, titleId, quick, longTest, name, displayMask);
}
bool TestParameterArea::AddCheckBoxRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name,
                                          int32_t displayMask) {
    return AddSelection(ParameterRecordKind::CheckBox, titleId, quick, longTest, name, displayMask);
}
bool TestParameterArea::AddItemTextRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name,
                                          int32_t displayMask) {
    return AddSelection(ParameterRecordKind::ItemText, titleId, quick, longTest, name, displayMask);
}

bool TestParameterArea::AddEditTextRecord(int32_t titleId, const char* text, const char* name, int32_t displayMask,
                                          int32_t length) {
    if (!text) text = "";
    if (length < 0 || !paramBlock_.open) return false;
    // A length of 0 means the text's own length; a positive one reserves that much room whatever
    // the text needs. For "COM1", length 0 gives n = 4 and a record of kEditTextOffset + 5 bytes,
    // while length 10 gives n = 10 and kEditTextOffset + 11, with the six spare characters zeroed.
    const uint64_t n = length ? static_cast<uint64_t>(length) : std::strlen(text);
    // The sum is kept in 64 bits and tested before it is narrowed, so a very large length is
    // refused instead of wrapping to a small record.
    const uint64_t total = kEditTextOffset + n + 1;
    if (!HasParameterSpace(total)) return false;
    const uint32_t at = paramWriteOffset_;
    uint8_t* p = GetParameterWritePointer();
    EditTextParameterRecord r{};
    if (!FillParameterRecordHeader(reinterpret_cast<uint8_t*>(&r), ParameterRecordKind::EditText,
                                   static_cast<uint32_t>(total), name, displayMask))
        return false;
    r.titleId = titleId;
    // This is an address, not an offset, so it fits only the place where the block is locked now.
    // ReadEditTextValue compares it with the block's address at the time of the read.
    r.textPointer = plat::low_addr(paramBase_ + at + kEditTextOffset);
    r.textLength = static_cast<int32_t>(n);
    std::memcpy(p, &r, sizeof r);
    // n characters of room and the NUL.
    copy_field(reinterpret_cast<char*>(p + kEditTextOffset), static_cast<size_t>(n), text);
    // copy_field leaves no NUL when the text fills all n characters, and the reader accepts only a
    // text that ends inside the area.
    p[kEditTextOffset + n] = 0;
    AdvanceParameterOffset(static_cast<uint32_t>(total));
    CountParameterRecord();
    return true;
}

bool TestParameterArea::AddStaticTextRecord(int32_t titleId, int32_t textId, const char* name, int32_t displayMask) {
    StaticTextParameterRecord r{};
    if (!paramBlock_.open || !HasParameterSpace(sizeof r)) return false;
    if (!FillParameterRecordHeader(reinterpret_cast<uint8_t*>(&r), ParameterRecordKind::StaticText, sizeof r, name,
                                   displayMask))
        return false;
    // Both texts are given by id and there is no current value, so this kind has no matching
    // reader below.
    r.titleId = titleId;
    r.textId = textId;
    std::memcpy(GetParameterWritePointer(), &r, sizeof r);
    AdvanceParameterOffset(sizeof r);
    CountParameterRecord();
    return true;
}

bool TestParameterArea::AddSpinButtonRecord(int32_t titleId, int32_t orientation, int32_t minimum, int32_t maximum,
                                            int32_t quick, int32_t longTest, int32_t base, const char* name,
                                            int32_t displayMask) {
    SpinButtonParameterRecord r{};
    if (!paramBlock_.open || !HasParameterSpace(sizeof r)) return false;
    if (!FillParameterRecordHeader(reinterpret_cast<uint8_t*>(&r), ParameterRecordKind::SpinButton, sizeof r, name,
                                   displayMask))
        return false;
    r.titleId = titleId;
    r.orientation = orientation;
    // The limits and values are stored as given, with no check that quick or longTest lies between
    // them; current starts as quick.
    r.minimum = minimum;
    r.maximum = maximum;
    r.current = quick;
    r.quick = quick;
    r.longTest = longTest;
    r.base = base;
    std::memcpy(GetParameterWritePointer(), &r, sizeof r);
    AdvanceParameterOffset(sizeof r);
    CountParameterRecord();
    return true;
}

// --- readers ------------------------------------------------------------------

uint8_t* TestParameterArea::GetParameterRecord(int32_t offset) const {
    // This uses the writers' lock, so it answers null while the area is unlocked. Only the
    // record's first byte is checked to be inside, not its kind or full length, and the pointer is
    // good only until the area is unlocked or freed.
    if (!paramBase_ || offset < 0 || static_cast<size_t>(offset) >= paramLockedSize_) return nullptr;
    return paramBase_ + offset;
}

namespace {

// The named mutex held for one read; the wait has no time-out, as every
// holder keeps it only for one field.
class AccessGuard {
public:
    explicit AccessGuard(plat::Handle mutex) : mutex_(mutex) {
        // Without a mutex the guard does nothing and the read goes ahead unguarded.
        if (mutex_) {
            const uint32_t r = plat::wait_for(mutex_, plat::kInfinite);
            // An abandoned mutex still passes to the waiter, so it counts as held and must be
            // released like any other.
            held_ = r == plat::kWaitObject0 || r == plat::kWaitAbandoned;
        }
    }
    ~AccessGuard() {
        if (held_) plat::release_mutex(mutex_);
    }
    // A copy would release the same mutex a second time.
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;

private:
    plat::Handle mutex_;
    bool held_ = false;
};

}  // namespace

// Takes a lock of its own for the read instead of relying on paramBase_, so values can be read
// while the writers' lock is not held. The result goes to the caller's record, which stays usable
// after the unlock. The guard is declared first and so outlives the memory lock.
template <class T>
bool TestParameterArea::ReadCurrent(int32_t offset, ParameterRecordKind first, ParameterRecordKind last,
                                    T* out) const {
    if (offset < 0 || !paramHandle_) return false;
    AccessGuard guard(paramMutex_);
    void* p = plat::mem_lock(paramHandle_);
    if (!p) return false;
    const ParameterAreaView view(p, plat::mem_size(paramHandle_));
    const bool ok = view.typed(static_cast<uint32_t>(offset), first, last, out);
    plat::mem_unlock(paramHandle_);
    return ok;
}

// The three selection kinds share one layout, and each reader answers the
// current byte of any of them, as a test may read a choice by another name.
uint8_t TestParameterArea::ReadSelection(int32_t offset) const {
    SelectionParameterRecord r;
    // A failed read answers 0, which a caller cannot tell from a stored 0.
    return ReadCurrent(offset, ParameterRecordKind::RadioButton, ParameterRecordKind::ItemText, &r) ? r.current : 0;
}

int8_t TestParameterArea::ReadRadioButtonValue(int32_t offset) const {
    // The stored byte is read as signed here, so 0xFF comes back as -1, while ReadCheckBoxValue
    // returns 255 for the same byte.
    return static_cast<int8_t>(ReadSelection(offset));
}

uint8_t TestParameterArea::ReadCheckBoxValue(int32_t offset) const { return ReadSelection(offset); }

int8_t TestParameterArea::ReadItemTextValue(int32_t offset) const { return static_cast<int8_t>(ReadSelection(offset)); }

int32_t TestParameterArea::ReadSpinButtonValue(int32_t offset) const {
    SpinButtonParameterRecord r;
    return ReadCurrent(offset, ParameterRecordKind::SpinButton, ParameterRecordKind::SpinButton, &r) ? r.current : 0;
}

const char* TestParameterArea::ReadEditTextValue(int32_t offset) const {
    // ReadCurrent does not serve here, because the text has to be checked against the block's
    // address while it is still locked. The result points into the area and is not a copy, so it
    // must not be used after FreeTestParameterArea.
    if (offset < 0 || !paramHandle_) return nullptr;
    AccessGuard guard(paramMutex_);
    auto* p = static_cast<const uint8_t*>(plat::mem_lock(paramHandle_));
    if (!p) return nullptr;
    const size_t size = plat::mem_size(paramHandle_);
    const ParameterAreaView view(p, size);
    EditTextParameterRecord r;
    const char* text = nullptr;
    if (view.typed(static_cast<uint32_t>(offset), ParameterRecordKind::EditText, ParameterRecordKind::EditText, &r)) {
        // The pointer is taken only when it lands in the area on a text that
        // ends there; a stray value never becomes a read elsewhere.
        const uintptr_t at = static_cast<uintptr_t>(r.textPointer);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
        // The search for the NUL is limited to the bytes from the text to the end of the block.
        // With begin 0x1000, size 0x100 and a pointer of 0x10F0, only the last 16 bytes are
        // searched.
        if (at >= begin && at < begin + size && std::memchr(p + (at - begin), 0, size - (at - begin)))
            text = reinterpret_cast<const char*>(p + (at - begin));
    }
    plat::mem_unlock(paramHandle_);
    return text;
}
