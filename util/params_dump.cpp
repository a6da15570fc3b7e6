// The test-parameter dump and the text-buffer helpers the record dumps use.
#include <cstring>
#include <string>

// The area's layout and its bounded reader are the framework's; only the
// header is shared, the utility library does not link the framework.
#include "contract/param_area.h"
#include "internal.h"
#include "platform/memory.h"
#include "text.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kTitleLength = 256;
constexpr const char* kUnknownKind = "Uknown test parameters resource type";

// The buffer's current length, or size when no NUL lies within it.
size_t used_length(const char* buffer, size_t size) { return buffer ? strnlen(buffer, size) : size; }

size_t indent_width(int32_t level) { return level + 1 > 0 ? 2 * static_cast<size_t>(level + 1) : 0; }

const char* flag(uint8_t value) { return value ? "True" : "False"; }

// Lines of one dump; after the first line that does not fit, the rest are
// dropped too, so the text is always a clean prefix of the whole dump.
class DumpLines {
public:
    DumpLines(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}
    void add(int32_t level, const std::string& text) {
        if (!full_ && !AddTextToBuffer(buffer_, size_, text.c_str(), level, true)) full_ = true;
    }

private:
    char* buffer_;
    uint32_t size_;
    bool full_ = false;
};

std::string resolve(int32_t id, uint32_t module) {
    char text[kTitleLength] = "";
    AddIdToBuffer(text, id, module, sizeof text);
    return text;
}

void dump_selection_lines(DumpLines& out, int32_t level, const SelectionParameterRecord& r, uint32_t module) {
    out.add(level, "Title: " + resolve(r.titleId, module));
    out.add(level, zvx::format("Selected: %s", flag(r.current)));
    out.add(level, zvx::format("Selected in quick test: %s", flag(r.quick)));
    out.add(level, zvx::format("Selected in long test: %s", flag(r.longTest)));
}

// One record, full form. The view has checked that the record lies in the
// area and is at least as long as its kind's fields.
void dump_full(DumpLines& out, int32_t level, const ParameterAreaView& view, uint64_t at,
               const ParameterRecordHeader& h, uint32_t module) {
    const char* label = nullptr;
    switch (static_cast<ParameterRecordKind>(h.kind)) {
    case ParameterRecordKind::GroupBox: label = "Group Box"; break;
    case ParameterRecordKind::ListBox: label = "List Box"; break;
    case ParameterRecordKind::ComboBox: label = "Combo Box"; break;
    case ParameterRecordKind::RadioButton: label = "Radio Button"; break;
    case ParameterRecordKind::CheckBox: label = "Check Box"; break;
    case ParameterRecordKind::ItemText: label = "Item Text"; break;
    case ParameterRecordKind::EditText: label = "Item Text"; break;
    case ParameterRecordKind::StaticText: label = "Static Text"; break;
    case ParameterRecordKind::SpinButton: label = "Spin Button"; break;
    }
    // A kind the format does not know still shows what its header says.
    out.add(level, label ? label : kUnknownKind);
    out.add(level, zvx::format("Id: %d", h.kind));
    out.add(level, zvx::format("Length: %d", h.length));
    out.add(level, zvx::format("DisplayMask: %08X", static_cast<uint32_t>(h.displayMask)));

    switch (static_cast<ParameterRecordKind>(h.kind)) {
    case ParameterRecordKind::GroupBox:
    case ParameterRecordKind::ListBox:
    case ParameterRecordKind::ComboBox: {
        ContainerParameterRecord r{};
        view.read(at, &r);
        const char* count = h.kind == static_cast<uint8_t>(ParameterRecordKind::GroupBox) ? "NumberOfRecords"
                                                                                             : "NumberOfItems";
        out.add(level, zvx::format("%s: %d", count, r.childCount));
        out.add(level, "Title: " + resolve(r.titleId, module));
        break;
    }
    case ParameterRecordKind::RadioButton:
    case ParameterRecordKind::CheckBox:
    case ParameterRecordKind::ItemText: {
        SelectionParameterRecord r{};
        view.read(at, &r);
        dump_selection_lines(out, level, r, module);
        break;
    }
    case ParameterRecordKind::EditText: {
        EditTextParameterRecord r{};
        view.read(at, &r);
        size_t n = 0;
        const char* text = view.edit_text(at, &n);
        out.add(level, "Title: " + resolve(r.titleId, module));
        out.add(level, "Text: " + std::string(text ? text : "", text ? n : 0));
        break;
    }
    case ParameterRecordKind::StaticText: {
        StaticTextParameterRecord r{};
        view.read(at, &r);
        out.add(level, "Title: " + resolve(r.titleId, module));
        out.add(level, "Text: " + resolve(r.textId, module));
        break;
    }
    case ParameterRecordKind::SpinButton: {
        SpinButtonParameterRecord r{};
        view.read(at, &r);
        out.add(level, "Title: " + resolve(r.titleId, module));
        out.add(level, zvx::format("Orientation: %d", r.orientation));
        out.add(level, zvx::format("MinimumValue: %d", r.minimum));
        out.add(level, zvx::format("MaximumValue: %d", r.maximum));
        out.add(level, zvx::format("Value: %d", r.current));
        out.add(level, zvx::format("Value for quick test: %d", r.quick));
        out.add(level, zvx::format("Value for long test: %d", r.longTest));
        out.add(level, zvx::format("Base: %d", r.base));
        break;
    }
    }
}

// One record, short form: a control and its current value.
void dump_short(DumpLines& out, int32_t level, const ParameterAreaView& view, uint64_t at,
                const ParameterRecordHeader& h, uint32_t module) {
    switch (static_cast<ParameterRecordKind>(h.kind)) {
    case ParameterRecordKind::GroupBox:
    case ParameterRecordKind::ListBox:
    case ParameterRecordKind::ComboBox: return;
    case ParameterRecordKind::RadioButton:
    case ParameterRecordKind::CheckBox:
    case ParameterRecordKind::ItemText: {
        SelectionParameterRecord r{};
        view.read(at, &r);
        out.add(level, resolve(r.titleId, module) + " : " + flag(r.current));
        return;
    }
    case ParameterRecordKind::EditText: {
        EditTextParameterRecord r{};
        view.read(at, &r);
        size_t n = 0;
        const char* text = view.edit_text(at, &n);
        out.add(level, resolve(r.titleId, module) + " : " + std::string(text ? text : "", text ? n : 0));
        return;
    }
    case ParameterRecordKind::StaticText: {
        StaticTextParameterRecord r{};
        view.read(at, &r);
        out.add(level, resolve(r.titleId, module) + " : " + resolve(r.textId, module));
        return;
    }
    case ParameterRecordKind::SpinButton: {
        SpinButtonParameterRecord r{};
        view.read(at, &r);
        out.add(level, resolve(r.titleId, module) + zvx::format(" : %d", r.current));
        return;
    }
    }
    out.add(level, kUnknownKind);
}

// Steps 4 to 6 of the dump, on a locked area.
void dump_block(DumpLines& out, const ParameterAreaView& view, uint32_t offset, uint32_t module, int32_t level,
                bool short_form) {
    ParameterBlockHeader block;
    if (offset >= view.size() || !view.block(offset, &block)) {
        out.add(level, "Invalid test paramter offset");
        return;
    }
    if (!short_form) {
        out.add(level, "Test Parameters");
        ++level;
        out.add(level, zvx::format("Id: %d", block.blockId));
        out.add(level, zvx::format("Length: %d", block.headerLength));
        out.add(level, zvx::format("NumberOfResources: %d", block.recordCount));
        out.add(level, "");
    }
    // A header shorter than itself would put the first record inside it (or
    // before the area); such a block is as broken as one running off the end.
    int64_t at = block.headerLength >= static_cast<int32_t>(sizeof block)
                     ? int64_t{offset} + block.headerLength
                     : int64_t{-1};
    // Every record is at least a header long and the walk only moves forward,
    // so it ends within the area even when the count is wrong.
    for (int32_t i = 0; i < block.recordCount; ++i) {
        ParameterRecordHeader h;
        // A record must end before the area's end, and a length too short for
        // its own fields (0 among them) cannot be walked past.
        if (at < 0 || !view.record(static_cast<uint64_t>(at), &h) ||
            static_cast<uint64_t>(at) + static_cast<uint32_t>(h.length) >= view.size()) {
            out.add(level, "Test parameters past the end of the buffer");
            return;
        }
        if (short_form) {
            dump_short(out, level, view, static_cast<uint64_t>(at), h, module);
        } else {
            out.add(level, "");
            dump_full(out, level, view, static_cast<uint64_t>(at), h, module);
        }
        at += h.length;
    }
}

}  // namespace

extern "C" {

int32_t IndentLine(char* buffer, uint32_t size, int32_t level) {
    const size_t used = used_length(buffer, size);
    const size_t width = indent_width(level);
    if (used < size && width < size - used) {
        std::memset(buffer + used, ' ', width);
        buffer[used + width] = '\0';
    }
    return level + 1;
}

bool AddTextToBuffer(char* buffer, uint32_t size, const char* text, int32_t level, bool line_end) {
    const size_t used = used_length(buffer, size);
    if (used >= size) return false;
    const char* body = zvx::or_empty(text);
    const size_t width = indent_width(level);
    const size_t length = std::strlen(body);
    const size_t total = width + length + (line_end ? 2 : 0);
    if (total >= size - used) return false;
    IndentLine(buffer, size, level);
    std::memcpy(buffer + used + width, body, length);
    if (line_end) std::memcpy(buffer + used + width + length, "\r\n", 2);
    buffer[used + total] = '\0';
    return true;
}

void AddIdToBuffer(char* buffer, int32_t id, uint32_t module_instance, uint32_t maximum) {
    const size_t used = used_length(buffer, maximum);
    if (used >= maximum) return;
    if (id >= ZVX_FIRST_MESSAGE_HANDLE) {
        zvx::copy_text(buffer + used, maximum - used, GetMsgEx(id));
        return;
    }
    char text[kTitleLength] = "";
    GetModuleResourceString(module_instance, static_cast<uint32_t>(id), text, sizeof text);
    zvx::copy_text(buffer + used, maximum - used, text);
}

void DumpTestParametersToBuffer(char* buffer, uint32_t size, const TestParameterLocation* location,
                                uint32_t module_instance, int32_t level, int32_t short_form) {
    if (!buffer || !location) return;
    const bool brief = (short_form & 0xFF) != 0;
    DumpLines out(buffer, size);
    const uint32_t handle = location->handle;
    if (!brief) {
        out.add(level, zvx::format("Test parameters handle: %08X", handle));
        out.add(level, zvx::format("Test parameters offset: %08X", location->offset));
    }
    if (handle == 0) return;

    void* base = plat::mem_lock(handle);
    LogGlobalFlagsInfo("ZVX_TPRM, GlobalLock", handle);
    if (!base) {
        out.add(level, "Error locking buffer test parameter buffer");
        return;
    }
    dump_block(out, ParameterAreaView(base, plat::mem_size(handle)), location->offset, module_instance, level, brief);
    plat::mem_unlock(handle);
    LogGlobalFlagsInfo("ZVX_TPRM, GlobalUnlock", handle);
}

}  // extern "C"
