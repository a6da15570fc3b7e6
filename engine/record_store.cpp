// The test store: creation, registration of records, and the remote item file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// Null means the engine is not initialised. InitializeEngineDLL replaces both stores and
// UninitializeEngineDLL frees both, so pointers taken from them do not outlive either call.
TestStore* g_tests = nullptr;
DataStore* g_data = nullptr;

// The links need -1 after the zeroing, because 0 is a valid index and a zeroed link would point to
// the first record.
void reset_record(TestRecord& r) {
    r = TestRecord{};
    r.Parent = r.PreviousSibling = r.NextSibling = r.FirstChild = -1;
    r.MultiThreadTest = 1;
}

TestStore* create_test_store() {
    auto* store = new (std::nothrow) TestStore;
    if (!store) return nullptr;
    store->count = 0;
    // One handle shared by the records that are registered with 0 as ItemPrefix or DataItem, see
    // AddTestItemEx.
    store->empty_text = AddMsgEx("");
    for (TestRecord& r : store->records) reset_record(r);
    return store;
}

DataStore* create_data_store() {
    auto* store = new (std::nothrow) DataStore;
    if (!store) return nullptr;
    store->empty_text = AddMsgEx("");
    return store;
}

void destroy_test_store() {
    delete g_tests;
    g_tests = nullptr;
}

// Appends the chain of children of `parent` with record n.
void link_child(TestStore& store, int32_t parent, int32_t n) {
    TestRecord& p = store.records[parent];
    // The first child keeps the PreviousSibling of -1 from reset_record. With children 1, 2 and 3
    // of record 0, FirstChild stays 1 and the siblings chain 1, 2, 3 in order of registration.
    if (p.FirstChild == -1) {
        p.FirstChild = n;
        return;
    }
    // Links only ever point to later records, so the walk ends.
    int32_t last = p.FirstChild;
    while (store.records[last].NextSibling != -1) last = store.records[last].NextSibling;
    store.records[last].NextSibling = n;
    store.records[n].PreviousSibling = last;
}

// Capped one below INT32_MAX because write_remote_item adds 1 to the result. Text without leading
// digits gives 0, so numbering then starts at 1.
int32_t read_count(const char* text) {
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would otherwise be
    // taken for one of this call.
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX - 1) return INT32_MAX - 1;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Lists a remotely runnable test under its device's section of the remote file.
void write_remote_item(const TestItemRecord& item) {
    char section[kPassedTextMax + 1];
    if (read_low_text(item.DeviceKeyword, section, kPassedTextMax) == 0) return;

    char text[kModuleStringSize] = {};
    int32_t n = 1;
    // With a saved count of "4" the new item gets number 5 and keys such as "5Description"; if no
    // count is found, n stays 1.
    if (GetSavedRemoteItem(section, "NumberOfTests", text, sizeof text, kRemoteFile)) {
        text[sizeof text - 1] = '\0';
        n = read_count(text) + 1;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", n);
    SaveRemoteItem(section, "NumberOfTests", number, kRemoteFile);

    auto save = [&](const char* word, const char* value) {
        char key[32];
        // The longest key is an 11-character number, the 12 characters of "CompleteTest" and the
        // terminator, 24 of the 32 bytes.
        std::snprintf(key, sizeof key, "%d%s", n, word);
        SaveRemoteItem(section, key, value, kRemoteFile);
    };
    // The description is a module string; a message handle finds none.
    char description[kModuleStringSize] = {};
    // For a message handle, zero or a negative prefix the description is still saved, but as the
    // zeroed buffer.
    if (item.ItemPrefix > 0 && item.ItemPrefix < ZVX_FIRST_MESSAGE_HANDLE)
        GetModuleResourceString(item.DLModuleHandle, static_cast<uint32_t>(item.ItemPrefix), description,
                                sizeof description);
    description[sizeof description - 1] = '\0';
    save("Description", description);
    char keyword[kPassedTextMax + 1];
    read_low_text(item.TestKeyword, keyword, kPassedTextMax);
    save("Keyword", keyword);
    save("Media", item.NeedsMedia ? "1" : "0");
    save("QuickTest", item.QuickTest ? "1" : "0");
    save("CompleteTest", item.LongTest ? "1" : "0");
}

void destroy_data_store() {
    // free_category_buffers takes a reference, so null has to be caught here. It runs before the
    // delete, while the store that holds the buffers still exists.
    if (!g_data) return;
    free_category_buffers(*g_data);
    delete g_data;
    g_data = nullptr;
}

}  // namespace

TestStore* test_store() { return g_tests; }
DataStore* data_store() { return g_data; }

}  // namespace zvxeng

using namespace zvxeng;

extern "C" {

// Only the low byte of each argument is checked. A failed check sets the result but does not stop
// the creation of the stores, and a store that cannot be allocated replaces an earlier result.
int32_t InitializeEngineDLL(uint32_t version, uint32_t reserved) {
    int32_t result = 0;
    if ((version & 0xFF) > ZVX_ENG_VERSION) result = ZVX_ENG_VERSION_TOO_HIGH;
    else if ((reserved & 0xFF) != 0) result = ZVX_ENG_BAD_RESERVED;

    // A second initialisation starts from empty stores.
    destroy_data_store();
    destroy_test_store();
    g_data = create_data_store();
    if (!g_data) result = ZVX_ENG_NO_DATA_STORE;
    g_tests = create_test_store();
    if (!g_tests) result = ZVX_ENG_NO_TEST_STORE;
    return result;
}

// Both destroy functions accept a missing store, so a call without an initialisation, or a second
// call, does nothing.
int32_t UninitializeEngineDLL(void) {
    destroy_data_store();
    destroy_test_store();
    return 0;
}

// Returns the new record's index, which later items pass as Parent, or an error code. The store is
// checked before the size, so a wrong size on a full store reports ZVX_ENG_STORE_FULL.
int32_t AddTestItemEx(int32_t size, TestItemRecord item) {
    TestStore* store = g_tests;
    if (!store) return ZVX_ENG_NO_TEST_STORE;
    if (store->count >= ZVX_ENG_MAX_TESTS) return ZVX_ENG_STORE_FULL;
    if (size != static_cast<int32_t>(sizeof(TestItemRecord))) return ZVX_ENG_BAD_SIZE;

    const int32_t n = store->count;
    TestRecord& r = store->records[n];
    reset_record(r);
    r.CategoryMask = item.CategoryMask;
    r.UserLevelMask = item.UserLevelMask;
    r.Icon = item.Icon;
    r.Parent = item.Parent;
    r.ItemPrefix = item.ItemPrefix ? item.ItemPrefix : store->empty_text;
    r.DataItem = item.DataItem ? item.DataItem : store->empty_text;

    // A parent not registered yet (or a negative one) leaves the record linked
    // nowhere; only Parent -1 makes it a root.
    if (n > 0 && item.Parent >= 0 && item.Parent < n) link_child(*store, item.Parent, n);

    r.QuickTest = item.QuickTest;
    r.LongTest = item.LongTest;
    r.InteractiveTest = item.InteractiveTest;
    r.MultiTaskMask = item.MultiTaskMask;
    r.MultiThreadTest = item.MultiThreadTest;
    r.NeedWindowForTest = item.NeedWindowForTest;
    r.RunRemotely = item.RunRemotely;
    r.NeedsMedia = item.NeedsMedia;

    // The texts arrive as 32-bit addresses and are copied into the record's own arrays, cut at the
    // given maximum.
    read_low_text(item.DLName, r.DLName, ZVX_ENG_DLNAME_MAX);
    read_low_text(item.DeviceKeyword, r.DeviceKeyword, ZVX_ENG_DEVICE_KEYWORD_MAX);
    read_low_text(item.TestKeyword, r.TestKeyword, ZVX_ENG_TEST_KEYWORD_MAX);
    r.DLEntryPoint = item.DLEntryPoint;
    r.DLModuleHandle = item.DLModuleHandle;
    r.DeviceId = item.DeviceId;
    r.TestId = item.TestId;
    r.TestParameterHandle = item.TestParameterHandle;
    r.TestParameterOffset = item.TestParameterOffset;

    // Raised only once the record is filled; until then n is not counted as a record.
    ++store->count;

    // The front end's level is read at registration and must share a bit with the item's mask. The
    // outcome of the remote write does not change the returned index.
    if (item.RunRemotely && item.DeviceKeyword != 0 && (item.UserLevelMask & GetUserLevelEx(kFrontEnd)) != 0)
        write_remote_item(item);
    return n;
}

}  // extern "C"
