// Inventory items a module registers with the test engine.
#include "dl_library.h"
#include "dl_text.h"
#include "platform/memory.h"
#include "zvx_eng.h"

namespace {

constexpr size_t kFormattedItemSize = 81;  // 80 characters and the NUL

// A text whose address travels in a record: a low-arena copy for the call.
class LowText {
public:
    // A null text makes no copy and travels as address 0, which differs from an empty text, whose
    // copy has an address.
    explicit LowText(const char* text) : copy_(text ? plat::low_strdup(text) : nullptr) {}
    ~LowText() { plat::low_free(copy_); }
    // Two objects holding the same copy would both free it.
    LowText(const LowText&) = delete;
    LowText& operator=(const LowText&) = delete;
    // The address is good only while this object lives, so the object must stay in scope until the
    // engine call has returned.
    uint32_t address() const { return copy_ ? plat::low_addr(copy_) : 0; }

private:
    char* copy_;
};

}  // namespace

// The data item methods below all end here. The record starts zeroed, so a field added to it later
// and not set here is passed as 0.
int32_t DiagnosticLibrary::AddDataItem(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                       MessageHandle value, uint32_t indent, uint32_t blankLinesAfter) {
    DataItemRecord record{};
    record.CategoryMask = categoryMask;
    record.DetailOnly = detailOnly ? 1 : 0;
    record.IndentLevel = indent;
    record.BlankLinesAfter = blankLinesAfter;
    record.Label = label;
    record.Value = value;
    return AddDataItemEx(sizeof record, record);
}

int32_t DiagnosticLibrary::AddDataItemText(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                           const char* value, uint32_t indent, uint32_t blankLinesAfter) {
    // A null value is registered as an empty text, not dropped; AddDataItemIfPresent is the one
    // that leaves items out.
    return AddDataItem(categoryMask, detailOnly, label, AddMsgEx(value ? value : ""), indent, blankLinesAfter);
}

namespace {

// One body for the three public overloads. The type of the value picks the FormatArg constructor,
// which records whether it is a number or a text.
template <class T>
int32_t add_formatted(DiagnosticLibrary& library, uint32_t categoryMask, bool detailOnly, MessageHandle label,
                      const char* format, T value, uint32_t indent, uint32_t blankLinesAfter) {
    // No format means no item, and 0 is returned without calling the engine.
    if (!format) return 0;
    char text[kFormattedItemSize];
    // The buffer bounds the result, so a longer one is cut to 80 bytes. A format "%d MB" with 64
    // gives "64 MB".
    dlfw::format_text(text, sizeof text, format, {dlfw::FormatArg(value)});
    return library.AddDataItemText(categoryMask, detailOnly, label, text, indent, blankLinesAfter);
}

}  // namespace

int32_t DiagnosticLibrary::AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                                const char* format, int32_t value, uint32_t indent,
                                                uint32_t blankLinesAfter) {
    return add_formatted(*this, categoryMask, detailOnly, label, format, value, indent, blankLinesAfter);
}

// Unsigned values have their own overload so that large ones stay positive: 3000000000 is kept as
// it is, where an int32_t would turn it negative.
int32_t DiagnosticLibrary::AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                                const char* format, uint32_t value, uint32_t indent,
                                                uint32_t blankLinesAfter) {
    return add_formatted(*this, categoryMask, detailOnly, label, format, value, indent, blankLinesAfter);
}

// A null value is taken as an empty text by FormatArg, so the item is still added with the rest of
// its format.
int32_t DiagnosticLibrary::AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                                const char* format, const char* value, uint32_t indent,
                                                uint32_t blankLinesAfter) {
    return add_formatted(*this, categoryMask, detailOnly, label, format, value, indent, blankLinesAfter);
}

int32_t DiagnosticLibrary::AddDataItemIfPresent(uint32_t categoryMask, bool detailOnly, MessageHandle label,
                                                MessageHandle value, uint32_t indent, uint32_t blankLinesAfter) {
    // Handle 0 stands for no message, and either one missing suppresses the whole item.
    if (label == 0 || value == 0) return 0;
    return AddDataItem(categoryMask, detailOnly, label, value, indent, blankLinesAfter);
}

// The common end of the inspect methods. Label and value can each be given as a string id or as a
// text, and the callers below pass 0 or null for the form they do not use.
int32_t DiagnosticLibrary::AddInspect(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* label,
                                      uint32_t valueId, const char* value, uint32_t indent,
                                      uint32_t blankLinesAfter) {
    // These two must be locals of this method: they are destroyed only after AddInspectItem has
    // returned, so the addresses in the record hold for the whole call.
    LowText labelText(label);
    LowText valueText(value);
    InspectItemRecord record{};
    record.CategoryMask = categoryMask;
    record.DetailOnly = detailOnly ? 1 : 0;
    record.IndentLevel = indent;
    record.BlankLinesAfter = blankLinesAfter;
    // String ids have meaning only within one module, so its instance goes along with them.
    record.ModuleInstance = instance_;
    record.LabelId = labelId;
    record.ValueId = valueId;
    record.LabelText = labelText.address();
    record.ValueText = valueText.address();
    return AddInspectItem(sizeof record, record);
}

int32_t DiagnosticLibrary::AddInspectItemIds(uint32_t categoryMask, bool detailOnly, uint32_t labelId,
                                             uint32_t valueId, uint32_t indent) {
    return AddInspect(categoryMask, detailOnly, labelId, nullptr, valueId, nullptr, indent, 0);
}

int32_t DiagnosticLibrary::AddInspectItemTexts(uint32_t categoryMask, bool detailOnly, const char* label,
                                               const char* value, uint32_t indent) {
    return AddInspect(categoryMask, detailOnly, 0, label, 0, value, indent, 0);
}

// The mixed forms serve a fixed, translatable label beside a value found at run time, or the
// reverse in AddInspectItemTextId.
int32_t DiagnosticLibrary::AddInspectItemIdText(uint32_t categoryMask, bool detailOnly, uint32_t labelId,
                                                const char* value, uint32_t indent) {
    return AddInspect(categoryMask, detailOnly, labelId, nullptr, 0, value, indent, 0);
}

int32_t DiagnosticLibrary::AddInspectItemTextId(uint32_t categoryMask, bool detailOnly, const char* label,
                                                uint32_t valueId, uint32_t indent) {
    return AddInspect(categoryMask, detailOnly, 0, label, valueId, nullptr, indent, 0);
}

int32_t DiagnosticLibrary::AddInspectBlankLines(uint32_t categoryMask, bool detailOnly, int32_t count) {
    // A count of 0 or less registers nothing, and it also keeps count - 1 from wrapping to a huge
    // unsigned number.
    if (count < 1) return 0;
    // The empty item is the first blank line itself, so a count of 3 is one item with 2 lines
    // after it.
    return AddInspect(categoryMask, detailOnly, 0, nullptr, 0, nullptr, 0, static_cast<uint32_t>(count - 1));
}

int32_t DiagnosticLibrary::AddInspectHeadingId(uint32_t categoryMask, bool detailOnly, uint32_t labelId,
                                               uint32_t indent) {
    // The value is an empty text, not null, so the record has a value address; the blank lines
    // above have none.
    return AddInspectItemIdText(categoryMask, detailOnly, labelId, "", indent);
}

int32_t DiagnosticLibrary::AddInspectHeadingText(uint32_t categoryMask, bool detailOnly, const char* label,
                                                 uint32_t indent) {
    return AddInspectItemTexts(categoryMask, detailOnly, label, "", indent);
}

int32_t DiagnosticLibrary::AddGroupNode(uint32_t categoryMask, MessageHandle title, int32_t parent,
                                        MessageHandle description) {
    TestItemRecord record{};
    // The title travels in ItemPrefix and the description in DataItem; fields not set here stay
    // zero from the initialisation.
    record.Reserved = 1;
    record.CategoryMask = categoryMask;
    record.UserLevelMask = ZVX_UL_ALL;
    record.ItemPrefix = title;
    record.DataItem = description;
    record.Parent = parent;
    return AddTestItemEx(sizeof record, record);
}
