// Launch marks, record copies, counters and single-field queries.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// Looks up stored test records by index or by keywords, hands out copies or single fields of them,
// and changes launch marks and run counters in place. Index calls go through a shared range check
// that also covers a missing store, so both cases end in the same neutral result. A launch run
// marks records with MarkTestToLaunchEx, then calls GetNextTestEx repeatedly, passing back the
// last index returned. Fetching a record does not clear its mark; UnmarkAllTestsEx does that.
const TestRecord* record_at(int32_t index) {
    const TestStore* store = test_store();
    return store && store->valid(index) ? &store->records[index] : nullptr;
}

// The pointer leads straight into the store, so it must not be kept past a call that creates the
// stores afresh or removes them.
TestRecord* mutable_record_at(int32_t index) {
    TestStore* store = test_store();
    return store && store->valid(index) ? &store->records[index] : nullptr;
}

// Takes a snapshot for the caller: later changes to the stored record do not reach it. Tree links,
// the launch mark and the run counters are not copied.
void copy_info(TestInfoRecord& info, int32_t index, const TestRecord& r) {
    info.TestEngineRecordNumber = index;
    info.CategoryMask = r.CategoryMask;
    info.InteractiveTest = r.InteractiveTest;
    info.MultiTaskMask = r.MultiTaskMask;
    info.MultiThreadTest = r.MultiThreadTest;
    info.NeedWindowForTest = r.NeedWindowForTest;
    info.RunRemotely = r.RunRemotely;
    info.NeedsMedia = r.NeedsMedia;
    // The length is that of the destination array, here and for both keywords, so the arrays in
    // TestInfoRecord must not be longer than those in TestRecord.
    std::memcpy(info.DLName, r.DLName, sizeof info.DLName);
    info.DLEntryPoint = r.DLEntryPoint;
    info.DLModuleHandle = r.DLModuleHandle;
    std::memcpy(info.DeviceKeyword, r.DeviceKeyword, sizeof info.DeviceKeyword);
    info.DeviceId = r.DeviceId;
    std::memcpy(info.TestKeyword, r.TestKeyword, sizeof info.TestKeyword);
    info.TestId = r.TestId;
    info.StopOnFirstError = r.StopOnFirstError;
    info.NumberOfRetries = r.NumberOfRetries;
    info.TestNTimes = r.TestNTimes;
    info.TestParameterHandle = r.TestParameterHandle;
    info.TestParameterOffset = r.TestParameterOffset;
}

// Threading and interactivity are independent flags. A record with both set passes kinds 2 and 3,
// but not 1, 4 or 5.
bool passes(const TestRecord& r, int32_t kind) {
    const bool multi = r.MultiThreadTest != 0, interactive = r.InteractiveTest != 0;
    switch (kind) {
        case ZVX_SELECT_SINGLE_THREADED: return !multi;
        case ZVX_SELECT_MULTI_THREADED: return multi;
        case ZVX_SELECT_INTERACTIVE: return interactive;
        case ZVX_SELECT_SINGLE_UNATTENDED: return !multi && !interactive;
        case ZVX_SELECT_MULTI_UNATTENDED: return multi && !interactive;
        // Takes ZVX_SELECT_ANY and also any unknown kind, so a wrong kind filters nothing.
        default: return true;
    }
}

// A stored keyword (already within its kept length) against a caller's text.
bool keyword_equals(const char* stored, size_t kept, const char* given) {
    // A null text matches nothing, not even an empty stored keyword; an empty text does match an
    // empty one.
    if (!given) return false;
    // Measuring stops at kept + 1. With kept at 8, a text of 20 characters measures 9, which no
    // stored keyword of at most 8 can equal, so an overlong text is refused rather than matched by
    // its beginning. Case is ignored.
    return strnlen(given, kept + 1) == std::strlen(stored) && strncasecmp(stored, given, kept + 1) == 0;
}

bool keywords_match(const TestRecord& r, const char* device, const char* test) {
    return keyword_equals(r.DeviceKeyword, ZVX_ENG_DEVICE_KEYWORD_MAX, device) &&
           keyword_equals(r.TestKeyword, ZVX_ENG_TEST_KEYWORD_MAX, test);
}

// Counters stop at the ends of their range instead of wrapping.
int32_t add_clamped(int32_t counter, int32_t amount) {
    // The sum is formed in 64 bits so that it cannot overflow before the clamp: 2147483647 + 1
    // becomes 2147483648 and is brought back to 2147483647. A negative amount lowers the counter.
    int64_t sum = int64_t{counter} + amount;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Shared body of the three counter calls; field is the function that updates one counter of the
// record. The result tells only whether the index was good, so it is 1 even when the counter was
// already at its limit.
template <class Field>
int32_t increment(int32_t index, int32_t amount, Field field) {
    TestRecord* r = mutable_record_at(index);
    if (!r) return 0;
    field(*r, amount);
    return 1;
}

}  // namespace
}  // namespace zvxeng

using namespace zvxeng;

extern "C" {

int32_t MarkTestToLaunchEx(int32_t index) {
    TestRecord* r = mutable_record_at(index);
    // An entry point of 0 means there is nothing to launch, as with the device rows of the
    // outline. Marking a record twice is harmless and returns 1 again.
    if (!r || r->DLEntryPoint == 0) return 0;
    r->LaunchTest = 1;
    return 1;
}

int32_t UnmarkAllTestsEx(void) {
    TestStore* store = test_store();
    if (!store) return 0;
    for (int32_t n = 0; n < store->count; ++n) store->records[n].LaunchTest = 0;
    // This counts all records, including those that were not marked.
    return store->count;
}

int32_t GetNextTestEx(TestInfoRecord* info, int32_t start, int32_t kind) {
    const TestStore* store = test_store();
    if (!info || !store) return -1;
    // Must come before the addition below: a start of 2147483647 would overflow there.
    if (start >= store->count) return -1;
    // The search begins after start, so -1 begins at record 0 and 4 at record 5. Anything below -1
    // is treated as -1.
    for (int32_t n = std::max(start, -1) + 1; n < store->count; ++n) {
        const TestRecord& r = store->records[n];
        if (!r.LaunchTest || !passes(r, kind)) continue;
        copy_info(*info, n, r);
        // An interactive test runs as a single-threaded one.
        if (kind == ZVX_SELECT_INTERACTIVE) info->MultiThreadTest = 0;
        return n;
    }
    return -1;
}

// With mask 4, if the first record with both keywords has category mask 1, the result is -1 even
// when a later one with the same keywords has 4. A mask of 0 never finds a record, and info is
// left untouched whenever -1 is returned.
int32_t GetDeviceTestEx(TestInfoRecord* info, const char* device_keyword, const char* test_keyword,
                        uint32_t category_mask) {
    const TestStore* store = test_store();
    if (!info || !store) return -1;
    for (int32_t n = 0; n < store->count; ++n) {
        const TestRecord& r = store->records[n];
        if (!keywords_match(r, device_keyword, test_keyword)) continue;
        // Only the first record with both keywords counts.
        if (!(r.CategoryMask & category_mask)) return -1;
        copy_info(*info, n, r);
        return n;
    }
    return -1;
}

bool DoesTestSupportTypeAndModeEx(int32_t type, int32_t mode, int32_t index) {
    const TestRecord* r = record_at(index);
    if (!r) return false;
    // Type 0 asks for the quick test and type 1 for the long one; other types are refused.
    const bool type_ok = (type == 0 && r->QuickTest) || (type == 1 && r->LongTest);
    // Mode 1 accepts every record, mode 0 only those that are not interactive. A quick interactive
    // test therefore supports type 0 in mode 1 but not in mode 0.
    const bool mode_ok = mode == 1 || (mode == 0 && !r->InteractiveTest);
    return type_ok && mode_ok;
}

int32_t IncrementNumberOfTimesTestWasRunEx(int32_t index, int32_t amount) {
    return increment(index, amount, [](TestRecord& r, int32_t a) {
        r.NumberOfTimesTested = add_clamped(r.NumberOfTimesTested, a);
    });
}

int32_t IncrementNumberOfErrorsForTestEx(int32_t index, int32_t amount) {
    return increment(index, amount,
                     [](TestRecord& r, int32_t a) { r.NumberOfErrors = add_clamped(r.NumberOfErrors, a); });
}

int32_t IncrementTimeForTestEx(int32_t index, int32_t milliseconds) {
    return increment(index, milliseconds, [](TestRecord& r, int32_t a) { r.TestTime = add_clamped(r.TestTime, a); });
}

int32_t GetNumberOfTimesTestWasRunEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->NumberOfTimesTested : 0;
}

int32_t GetNumberOfErrorsForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->NumberOfErrors : 0;
}

int32_t GetTimeForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->TestTime : 0;
}

int32_t GetParentForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    // A root record also has parent -1, so this result alone does not prove the index bad.
    return r ? r->Parent : -1;
}

int32_t GetItemPrefixForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->ItemPrefix : 0;
}

int32_t GetDataItemForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->DataItem : 0;
}

uint32_t GetDLModuleHandleForTestEx(int32_t index) {
    const TestRecord* r = record_at(index);
    return r ? r->DLModuleHandle : 0;
}

int32_t GetTestParamHandleFromRecordEx(int32_t index, uint32_t* handle, uint32_t* offset) {
    const TestRecord* r = record_at(index);
    // Both outputs are written even on failure, so the caller never reads stale values; either
    // pointer may be null.
    if (handle) *handle = r ? r->TestParameterHandle : 0;
    if (offset) *offset = r ? r->TestParameterOffset : 0;
    return r ? 1 : 0;
}

bool GetTestParameterHandleEx(const char* device_keyword, const char* test_keyword, uint32_t* handle,
                              uint32_t* offset) {
    uint32_t found_handle = 0, found_offset = 0;
    bool found = false;
    if (const TestStore* store = test_store()) {
        // A matching record whose handle and offset are both 0 does not end the scan.
        for (int32_t n = 0; n < store->count && found_handle == 0 && found_offset == 0; ++n) {
            const TestRecord& r = store->records[n];
            if (!keywords_match(r, device_keyword, test_keyword)) continue;
            found_handle = r.TestParameterHandle;
            found_offset = r.TestParameterOffset;
            // One nonzero value is enough. If the first match holds 0 and 0 and the second 0 and
            // 16, the scan ends at the second with handle 0, offset 16 and true.
            found = found_handle != 0 || found_offset != 0;
        }
    }
    if (handle) *handle = found_handle;
    if (offset) *offset = found_offset;
    return found;
}

int32_t BuildTestDescriptionEx(int32_t index, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    // Done before the lookup so that a bad index leaves an empty string.
    buffer[0] = '\0';
    const TestStore* store = test_store();
    const TestRecord* r = record_at(index);
    if (!r) return 0;

    // One byte is kept back for the terminator: with size 10 the text stays within 9 characters,
    // and the copy at the end writes at most 10 bytes.
    const size_t limit = static_cast<size_t>(size) - 1;
    std::string text;
    // A root's parent index of -1 fails the range check, so its description starts with the colon.
    // The parent's name is looked up in the parent's own module, which may differ from the test's.
    // The store needs no null check, because r was found in it.
    if (const TestRecord* parent = record_at(r->Parent); parent && store->has_name(*parent))
        append_id(text, parent->ItemPrefix, parent->DLModuleHandle, limit);
    append_bounded(text, ": ", limit);
    if (store->has_name(*r)) append_id(text, r->ItemPrefix, r->DLModuleHandle, limit);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
}

}  // extern "C"
