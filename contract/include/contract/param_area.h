// The test-parameter area: one global memory block per module holding one
// parameter block per test, each a list of control records. Its bytes cross
// the boundary between separately built files (module, utility library, front
// end), so the layouts below are fixed to the byte. ParameterAreaView, the
// bounded reader every side reads through, depends on nothing but the
// standard library; the module's writers are the framework's
// (TestParameterArea, dl_param_area.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// --- layouts ----------------------------------------------------------------

enum class ParameterRecordKind : uint8_t {
    GroupBox = 1,
    ListBox = 2,
    ComboBox = 3,
    RadioButton = 4,
    CheckBox = 5,
    ItemText = 6,  // a choice inside a list or combo box
    EditText = 7,
    StaticText = 8,
    // 9 is not used
    SpinButton = 10,
};

inline constexpr uint32_t kParameterAreaUnit = 2048;  // the area is n units
inline constexpr size_t kParameterNameLength = 10;    // name field, terminated only when shorter
inline constexpr const char* kParameterMutexName = "DL_DL:AccessingTestParameters";

#pragma pack(push, 1)

struct ParameterBlockHeader {
    int32_t blockId;       // the test id the test opens its block with
    int32_t headerLength;  // 12
    int32_t recordCount;   // records written while the block was open
};
static_assert(sizeof(ParameterBlockHeader) == 12);

struct ParameterRecordHeader {
    uint8_t kind;  // ParameterRecordKind
    int32_t length;  // whole record, header included
    char name[kParameterNameLength];
    uint8_t terminator;  // 0, so a 10-character name still ends
    int32_t displayMask;  // user levels the front end shows the control to
};
static_assert(sizeof(ParameterRecordHeader) == 20);

// Group box, list box, combo box.
struct ContainerParameterRecord {
    ParameterRecordHeader header;
    int32_t childCount;  // records written while this one was open
    int32_t titleId;
};
static_assert(sizeof(ContainerParameterRecord) == 28);

// Radio button, check box, item text.
struct SelectionParameterRecord {
    ParameterRecordHeader header;
    int32_t titleId;
    uint8_t current;  // written by the front end; starts as the quick selection
    uint8_t quick;
    uint8_t longTest;
};
static_assert(sizeof(SelectionParameterRecord) == 27);

// Edit text: this fixed part, then textLength characters and a NUL.
struct EditTextParameterRecord {
    ParameterRecordHeader header;
    int32_t titleId;
    uint32_t textPointer;  // low-arena address of this record's own text
    int32_t textLength;
};
static_assert(sizeof(EditTextParameterRecord) == 32);

struct StaticTextParameterRecord {
    ParameterRecordHeader header;
    int32_t titleId;
    int32_t textId;
};
static_assert(sizeof(StaticTextParameterRecord) == 28);

struct SpinButtonParameterRecord {
    ParameterRecordHeader header;
    int32_t titleId;
    int32_t orientation;
    int32_t minimum;
    int32_t maximum;
    int32_t current;  // written by the front end; starts as the quick value
    int32_t quick;
    int32_t longTest;
    int32_t base;
};
static_assert(sizeof(SpinButtonParameterRecord) == 52);

#pragma pack(pop)

// Field offsets the readers use, from a record's start.
inline constexpr size_t kSelectionCurrentOffset = offsetof(SelectionParameterRecord, current);
inline constexpr size_t kEditTextOffset = sizeof(EditTextParameterRecord);
inline constexpr size_t kSpinCurrentOffset = offsetof(SpinButtonParameterRecord, current);
static_assert(kSelectionCurrentOffset == 24 && kEditTextOffset == 32 && kSpinCurrentOffset == 36);

// The fixed length of a record kind (edit text: without its text); 0 for a
// kind the format does not know.
constexpr uint32_t parameter_record_size(uint8_t kind) {
    switch (static_cast<ParameterRecordKind>(kind)) {
    case ParameterRecordKind::GroupBox:
    case ParameterRecordKind::ListBox:
    case ParameterRecordKind::ComboBox: return sizeof(ContainerParameterRecord);
    case ParameterRecordKind::RadioButton:
    case ParameterRecordKind::CheckBox:
    case ParameterRecordKind::ItemText: return sizeof(SelectionParameterRecord);
    case ParameterRecordKind::EditText: return sizeof(EditTextParameterRecord) + 1;
    case ParameterRecordKind::StaticText: return sizeof(StaticTextParameterRecord);
    case ParameterRecordKind::SpinButton: return sizeof(SpinButtonParameterRecord);
    }
    return 0;
}

// --- bounded reader -----------------------------------------------------------

// Reads an area's bytes without ever leaving [base, base + size). Records are
// copied out, so neither alignment nor a torn record can hurt the caller.
class ParameterAreaView {
public:
    ParameterAreaView(const void* base, size_t size)
        : base_(static_cast<const uint8_t*>(base)), size_(base ? size : 0) {}

    size_t size() const { return size_; }
    const uint8_t* data() const { return base_; }

    // True when n bytes from offset lie inside the area.
    bool contains(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }

    // Copies a T at offset; false (and out untouched) when it would not fit.
    template <class T> bool read(uint64_t offset, T* out) const {
        if (!contains(offset, sizeof(T))) return false;
        std::memcpy(out, base_ + offset, sizeof(T));
        return true;
    }

    bool block(uint64_t offset, ParameterBlockHeader* out) const { return read(offset, out); }

    // The header of a record whose declared length is at least its kind's
    // fixed length and which lies wholly inside the area. Unknown kinds
    // need only a whole header.
    bool record(uint64_t offset, ParameterRecordHeader* out) const {
        ParameterRecordHeader h;
        if (!read(offset, &h)) return false;
        if (h.length < static_cast<int32_t>(sizeof h)) return false;
        const uint32_t fixed = parameter_record_size(h.kind);
        if (fixed && static_cast<uint32_t>(h.length) < fixed) return false;
        if (!contains(offset, static_cast<uint32_t>(h.length))) return false;
        *out = h;
        return true;
    }

    // A whole record of the given layout whose kind is one of [first, last].
    template <class T> bool typed(uint64_t offset, ParameterRecordKind first, ParameterRecordKind last, T* out) const {
        ParameterRecordHeader h;
        if (!record(offset, &h)) return false;
        if (h.kind < static_cast<uint8_t>(first) || h.kind > static_cast<uint8_t>(last)) return false;
        return read(offset, out);
    }

    // The edit text of the record at offset, taken from the record itself
    // (not its pointer field): at most textLength characters and never past
    // the record's end. Null when the record is not an edit text.
    const char* edit_text(uint64_t offset, size_t* length) const {
        EditTextParameterRecord r;
        if (!typed(offset, ParameterRecordKind::EditText, ParameterRecordKind::EditText, &r)) return nullptr;
        const size_t room = static_cast<uint32_t>(r.header.length) - kEditTextOffset;
        const size_t limit = r.textLength > 0 && static_cast<size_t>(r.textLength) < room ? r.textLength : room;
        const char* text = reinterpret_cast<const char*>(base_ + offset + kEditTextOffset);
        *length = strnlen(text, limit);
        return text;
    }

private:
    const uint8_t* base_;
    size_t size_;
};
