// Inventory items and the category buffers built from them.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// Size of a buffer's first block and the unit in which it grows.
constexpr size_t kBufferStep = 1024;
// A buffer whose text reaches this length takes no further labels.
constexpr size_t kBufferTextLimit = 62000;
constexpr size_t kGrowthSlack = 100;
constexpr size_t kSummaryLineMax = 200;
// Zero-filled memory matters: a first block gets no text copied into it, and its zero first byte
// is what makes it an empty string.
constexpr uint32_t kBufferFlags = plat::kMemMoveable | plat::kMemZeroInit;

// An unknown handle gives an empty string, never null, so callers can take its length without a
// check.
const char* text_of(const DataStore& store, int32_t handle) { return store.has(handle) ? GetMsgEx(handle) : ""; }

// Every item with a label and a value widens the column of its categories to
// its own width, which is always odd.
void raise_widths(DataStore& store, uint32_t mask, size_t label_length, uint32_t indent) {
    // Example: a label of 10 characters at indent 1 needs 10 + 2 + 2 = 14, which becomes 15. The
    // leaders in append_line rely on the odd width to end on a dot.
    size_t own = label_length + 2 * size_t{indent} + 2;
    if (own % 2 == 0) ++own;
    const uint32_t width = static_cast<uint32_t>(std::min<size_t>(own, UINT32_MAX));
    for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) {
        if (!(mask & (1u << i))) continue;
        // Widths only grow, and both views are widened even for an item that shows in the detail
        // view alone.
        store.summary[i].width = std::max(store.summary[i].width, width);
        store.detail[i].width = std::max(store.detail[i].width, width);
    }
}

DataItem make_item(const DataStore& store, uint32_t mask, uint32_t detail_only, int32_t label, int32_t value,
                   uint32_t indent, uint32_t blank_lines) {
    // A zero label or value becomes the store's empty text, so a stored item always carries a
    // handle for both. The clamps keep one item from demanding unbounded indentation or blank
    // lines.
    return DataItem{mask,
                    detail_only,
                    label ? label : store.empty_text,
                    value ? value : store.empty_text,
                    std::min(indent, kMaxIndentLevel),
                    std::min(blank_lines, kMaxBlankLines)};
}

// The text of an inspect item's label or value as a message handle.
int32_t inspect_text(const DataStore& store, uint32_t module, uint32_t id, uint32_t address) {
    // The string id takes precedence; the address is read only when the id is zero.
    if (id != 0) {
        // A string id that finds nothing gives no text, even with an address present.
        char text[kModuleStringSize] = {};
        GetModuleResourceString(module, id, text, sizeof text);
        text[sizeof text - 1] = '\0';
        return text[0] ? AddMsgEx(text) : store.empty_text;
    }
    // The array has one byte more than the reading limit, for the terminator.
    char text[kInspectTextMax + 1];
    return read_low_text(address, text, kInspectTextMax) == 0 ? store.empty_text : AddMsgEx(text);
}

// Moves the buffer to a block of `size` bytes, keeping its text.
bool resize_buffer(CategoryBuffer& buffer, size_t size) {
    // The new block is allocated and locked before the old one is touched, so a failure at either
    // step leaves the buffer and its text as they were.
    plat::MemHandle handle = plat::mem_alloc(kBufferFlags, size);
    if (!handle) return false;
    char* text = static_cast<char*>(plat::mem_lock(handle));
    if (!text) {
        plat::mem_free(handle);
        return false;
    }
    if (buffer.text) {
        // The extra byte copies the terminator. The new size must exceed the text length, which
        // holds because make_room only ever grows a buffer. Pointers to the old block are dead
        // afterwards.
        std::memcpy(text, buffer.text, buffer.length + 1);
        plat::mem_unlock(buffer.handle);
        plat::mem_free(buffer.handle);
    }
    buffer.handle = handle;
    buffer.text = text;
    // The size is asked back from the allocator, as the block may be larger than requested.
    buffer.size = plat::mem_size(handle);
    return true;
}

// Makes room for a line of at most `line` characters and the item's blank
// lines. Grows in the usual steps, as often as the line needs.
bool make_room(CategoryBuffer& buffer, size_t need, size_t line, uint32_t blank_lines) {
    if (!buffer.text && !resize_buffer(buffer, kBufferStep)) return false;
    // Example: with 900 characters held, a line of 200 and no blank lines, wanted is 1200, so a
    // 1024-byte buffer goes to 2048. A need above 1024 takes larger steps: 1500 gives 1024 + 1024
    // = 2048 a step. The final size is worked out first, so the text moves at most once.
    const size_t wanted = line + buffer.length + 2 * size_t{blank_lines} + kGrowthSlack;
    size_t size = buffer.size;
    while (wanted >= size) size += need <= kBufferStep ? kBufferStep : need / kBufferStep * kBufferStep + kBufferStep;
    return size == buffer.size || resize_buffer(buffer, size);
}

// Writes at the end of a buffer and keeps it terminated after each call. What does not fit is cut
// off silently. The buffer must already have a block, which make_room sees to.
class Appender {
public:
    explicit Appender(CategoryBuffer& b) : b_(b) {}
    void chars(char c, size_t n) {
        n = std::min(n, room());
        std::memset(b_.text + b_.length, c, n);
        b_.length += n;
        b_.text[b_.length] = '\0';
    }
    void text(const char* t, size_t n) {
        n = std::min(n, room());
        std::memcpy(b_.text + b_.length, t, n);
        b_.length += n;
        b_.text[b_.length] = '\0';
    }

private:
    // One byte is kept back for the terminator, so length stays below size.
    size_t room() const { return b_.size - 1 - b_.length; }
    CategoryBuffer& b_;
};

void append_line(const DataStore& store, CategoryBuffer& buffer, const DataItem& item) {
    const bool has_label = store.has(item.label), has_value = store.has(item.value);
    const char* label = text_of(store, item.label);
    const char* value = text_of(store, item.value);
    const size_t label_length = std::strlen(label), value_length = std::strlen(value);
    const size_t indent = 2 * size_t{item.indent};
    const size_t width = buffer.width;

    // The growth counts the indentation, so a deep indent cannot overrun.
    const size_t need = value_length + std::max(width, label_length + indent);
    // An upper bound for the line: the 5 covers the three columns between width and value plus the
    // line break.
    const size_t line = indent + label_length + width + value_length + 5;
    if (!make_room(buffer, need, line, item.blank_lines)) return;  // no memory: the item is left out

    Appender out(buffer);
    out.chars(' ', indent);
    // Only the label counts towards the limit, not the value, so the text may pass it by the tail
    // of the last accepted line.
    if (buffer.length + label_length >= kBufferTextLimit) return;
    out.text(label, label_length);
    if (has_label && has_value) {
        // Dot leaders on odd columns, so the value always starts in column width + 3.
        size_t p = label_length + indent;
        // Example: a label of 9 without indent in a column of 11 gets one space to reach column
        // 10, then a space and a dot for columns 10 and 11, then two spaces. That makes 14
        // characters, so the value starts at 11 + 3.
        if (p % 2 == 1) {
            out.chars(' ', 1);
            ++p;
        }
        for (; p <= width; ++p) out.chars(p % 2 == 0 ? ' ' : '.', 1);
        out.chars(' ', 2);
    } else if (has_value) {
        out.chars(' ', width + 3);
    }
    out.text(value, value_length);
    out.text("\r\n", 2);
    for (uint32_t i = 0; i < item.blank_lines; ++i) out.text("\r\n", 2);
}

// Returns the item's index. It does not check for space, so callers must have compared count with
// the maximum first.
int32_t add_item(DataStore& store, const DataItem& item) {
    store.items[store.count] = item;
    return store.count++;
}

}  // namespace

void free_category_buffers(DataStore& store) {
    for (CategoryBuffer* set : {store.summary, store.detail}) {
        for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) {
            CategoryBuffer& b = set[i];
            if (b.handle) {
                plat::mem_unlock(b.handle);
                plat::mem_free(b.handle);
            }
            // All is reset but the width. Widths are gathered while items are added, and
            // BuildBuffersEx calls this just before it lays out the lines, so clearing them would
            // lose the columns.
            b = CategoryBuffer{.width = b.width};
        }
    }
}

}  // namespace zvxeng

using namespace zvxeng;

extern "C" {

int32_t AddDataItemEx(int32_t size, DataItemRecord record) {
    DataStore* store = data_store();
    if (!store) return ZVX_ENG_NO_DATA_STORE;
    if (store->count >= ZVX_ENG_MAX_DATA_ITEMS) return ZVX_ENG_STORE_FULL;
    if (size != static_cast<int32_t>(sizeof(DataItemRecord))) return ZVX_ENG_BAD_SIZE;

    DataItem item = make_item(*store, record.CategoryMask, record.DetailOnly, record.Label, record.Value,
                              record.IndentLevel, record.BlankLinesAfter);
    // The record is tested, not the item, because make_item has already replaced zero handles by
    // the empty text.
    if (record.Label != 0 && record.Value != 0)
        raise_widths(*store, item.category_mask, std::strlen(GetMsgEx(item.label)), item.indent);
    return add_item(*store, item);
}

int32_t AddInspectItem(int32_t size, InspectItemRecord record) {
    DataStore* store = data_store();
    if (!store) return ZVX_ENG_NO_DATA_STORE;
    if (store->count >= ZVX_ENG_MAX_DATA_ITEMS) return ZVX_ENG_STORE_FULL;
    if (size != static_cast<int32_t>(sizeof(InspectItemRecord))) return ZVX_ENG_BAD_SIZE;

    // The texts are turned into messages only after all checks, so a refused call adds none.
    int32_t label = inspect_text(*store, record.ModuleInstance, record.LabelId, record.LabelText);
    int32_t value = inspect_text(*store, record.ModuleInstance, record.ValueId, record.ValueText);
    DataItem item =
        make_item(*store, record.CategoryMask, record.DetailOnly, label, value, record.IndentLevel, record.BlankLinesAfter);
    // Unlike AddDataItemEx, a value alone is enough to widen the column: without a label it counts
    // as length 0, which gives a width of 3 at indent 0.
    if (store->has(item.value)) {
        size_t label_length = store->has(item.label) ? std::strlen(GetMsgEx(item.label)) : 0;
        raise_widths(*store, item.category_mask, label_length, item.indent);
    }
    return add_item(*store, item);
}

void BuildBuffersEx(void) {
    DataStore* store = data_store();
    // While built is set, further calls do nothing and the finished buffers stay in place. Items
    // should therefore be added before the first call, which also needs the final widths.
    if (!store || store->built) return;
    free_category_buffers(*store);
    for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) {
        for (int32_t n = 0; n < store->count; ++n) {
            const DataItem& item = store->items[n];
            // An item with several category bits is written once into each of those categories, in
            // the order the items were added.
            if (!(item.category_mask & (1u << i))) continue;
            append_line(*store, store->detail[i], item);
            if (!item.detail_only) append_line(*store, store->summary[i], item);
        }
    }
    store->built = true;
}

const char* GetDataBufferEx(int32_t category, int32_t detail) {
    DataStore* store = data_store();
    if (!store || category < 0 || category >= ZVX_ENG_CATEGORIES) return nullptr;
    // The pointer belongs to the store and lasts until the buffers are freed. It is null for a
    // category that has received no line.
    return detail ? store->detail[category].text : store->summary[category].text;
}

// The caller's buffer must hold ZVX_ENG_SUMMARY_MAX characters plus the terminator, as no size is
// passed. The result counts the items that match the mask, including those whose line is empty or
// no longer fits.
int32_t BuildSummaryBufferEx(char* buffer, uint32_t mask, int32_t width) {
    DataStore* store = data_store();
    if (!buffer) return 0;
    buffer[0] = '\0';
    if (!store) return 0;

    size_t length = 0;
    int32_t count = 0;
    for (int32_t n = 0; n < store->count; ++n) {
        const DataItem& item = store->items[n];
        if (!(item.category_mask & mask)) continue;
        ++count;
        const bool has_label = store->has(item.label), has_value = store->has(item.value);
        const char* label = text_of(*store, item.label);
        const char* value = text_of(*store, item.value);

        std::string line;
        // Signed, because label and value together may be wider than the line; the padding is then
        // negative and the loop adds nothing. Example: width 20 with two texts of 3 leaves 14; one
        // space evens the column, 13 leaders follow, and 3 + 1 + 13 + 3 is 20 again.
        int64_t pad = width;
        if (has_label) pad -= static_cast<int64_t>(std::strlen(label));
        if (has_value) pad -= static_cast<int64_t>(std::strlen(value));
        append_bounded(line, label, kSummaryLineMax);
        if (has_value) {
            if (line.size() % 2 == 1 && line.size() < kSummaryLineMax) {
                line += ' ';
                --pad;
            }
            for (int64_t j = 0; j < pad && line.size() < kSummaryLineMax; ++j)
                line += (j % 2 == 1 && has_label) ? '.' : ' ';
        }
        append_bounded(line, value, kSummaryLineMax);
        if (line.empty()) continue;

        // A line break goes in only together with the line after it, so the
        // text never ends in one.
        const size_t separator = length == 0 ? 0 : 2;
        // A line that does not fit is skipped whole and the loop goes on, so a shorter one later
        // may still find room.
        if (length + separator + line.size() > ZVX_ENG_SUMMARY_MAX) continue;
        if (separator) std::memcpy(buffer + length, "\r\n", 2);
        std::memcpy(buffer + length + separator, line.data(), line.size());
        length += separator + line.size();
        buffer[length] = '\0';
    }
    return count;
}

}  // extern "C"
