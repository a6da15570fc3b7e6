// The test outline and the record list: depth-first walks of the tree per category.
#include <cstring>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// Front-end string ids of the category titles, by category bit.
constexpr uint32_t kCategoryTitle[ZVX_ENG_CATEGORIES] = {
    20261, 20262, 20263, 20264, 20265, 20266, 20267, 20268, 20291, 20269, 20270, 20271, 20272, 20273,
};

bool in_category(const TestRecord& r, int category) { return (r.CategoryMask & (1u << category)) != 0; }

// Calls visit(index, depth) for the root and its subtree, parent before
// children, children in chain order; levels below ZVX_ENG_MAX_DEPTH are not
// walked. visit returns false to stop the walk.
template <class Visit>
bool walk(const TestStore& store, int32_t root, Visit visit) {
    int32_t stack[ZVX_ENG_MAX_DEPTH];
    int depth = 1;
    stack[0] = root;
    if (!visit(root, depth)) return false;
    while (depth > 0) {
        const TestRecord& top = store.records[stack[depth - 1]];
        int32_t next = -1;
        if (depth < ZVX_ENG_MAX_DEPTH && top.FirstChild != -1) {
            next = top.FirstChild;
            stack[depth++] = next;
        } else {
            // Climb until a record with a next sibling; the root has none to follow.
            while (depth > 1 && next == -1) {
                next = store.records[stack[depth - 1]].NextSibling;
                if (next == -1) --depth;
                else stack[depth - 1] = next;
            }
            if (next == -1) return true;
        }
        if (!visit(next, depth)) return false;
    }
    return true;
}

template <class Visit>
bool walk_category(const TestStore& store, int category, Visit visit) {
    for (int32_t n = 0; n < store.count; ++n) {
        const TestRecord& r = store.records[n];
        if (r.Parent == -1 && in_category(r, category) && !walk(store, n, visit)) return false;
    }
    return true;
}

void set_text(TestOutlineRow& row, const char* text) {
    std::memset(row.Text, 0, sizeof row.Text);
    copy_kept(row.Text, text, sizeof row.Text - 1);
}

std::string row_text(const TestStore& store, const TestRecord& r) {
    constexpr size_t limit = ZVX_ENG_OUTLINE_TEXT - 1;
    std::string text;
    if (store.has_name(r)) append_id(text, r.ItemPrefix, r.DLModuleHandle, limit);
    if (store.has_description(r)) {
        append_bounded(text, ": ", limit);
        append_id(text, r.DataItem, r.DLModuleHandle, limit);
    }
    return text;
}

}  // namespace
}  // namespace zvxeng

using namespace zvxeng;

extern "C" {

int32_t BuildTestOutlineTreeEx(TestOutlineTree* tree) {
    if (!tree) return 0;
    tree->Count = 0;
    const TestStore* store = test_store();
    if (!store) return 0;
    const uint32_t level = GetUserLevelEx(kFrontEnd);

    auto add_row = [&](const char* text, int32_t index, int32_t depth, int32_t launchable) -> TestOutlineRow* {
        if (tree->Count >= ZVX_ENG_OUTLINE_ROWS) return nullptr;
        TestOutlineRow& row = tree->Rows[tree->Count++];
        set_text(row, text);
        row.RecordIndex = index;
        row.Depth = depth;
        row.Launchable = launchable;
        return &row;
    };

    for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) {
        bool shown = false;
        for (int32_t n = 0; n < store->count && !shown; ++n)
            shown = in_category(store->records[n], i) && (store->records[n].UserLevelMask & level) != 0;
        if (!shown) continue;

        // The title is copied at once: the front end's string buffer is reused by the next call.
        if (!add_row(GetFEResourceString(kCategoryTitle[i]), -1, 0, 0)) break;
        bool room = walk_category(*store, i, [&](int32_t n, int depth) {
            const TestRecord& r = store->records[n];
            // Devices are always visible; the children of a hidden record are still walked.
            if ((r.UserLevelMask & level) == 0 && r.DLEntryPoint != 0) return true;
            TestOutlineRow* row = add_row(row_text(*store, r).c_str(), n, depth, r.DLEntryPoint != 0 ? 1 : 0);
            if (!row) return false;
            row->Interactive = static_cast<int8_t>(r.InteractiveTest);
            return true;
        });
        if (!room) break;
    }
    return tree->Count;
}

int32_t BuildTestRecordListEx(TestRecordList* list) {
    if (!list) return 0;
    list->Count = 0;
    const TestStore* store = test_store();
    if (!store) return 0;

    for (int i = 0; i < ZVX_ENG_CATEGORIES; ++i) {
        bool room = walk_category(*store, i, [&](int32_t n, int) {
            const TestRecord& r = store->records[n];
            if (r.DLEntryPoint == 0 || r.DLModuleHandle == 0) return true;
            if (list->Count >= ZVX_ENG_RECORD_LIST_MAX) return false;
            list->Index[list->Count++] = n;
            return true;
        });
        if (!room) break;
    }
    return list->Count;
}

}  // extern "C"
