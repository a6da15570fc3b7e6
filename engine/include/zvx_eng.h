// Exports of the test engine library zvx_eng.
//
// C calling convention, integer returns; "bool" is one byte (1 or 0). Records
// go by value after their size; every record is packed and little-endian.
// Address fields hold real addresses below 2 GiB (the low arena), 0 for none.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "contract/engine_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVX_ENG_EXPORT __attribute__((visibility("default")))

#define ZVX_ENG_VERSION 2

// Results of the registration calls.
#define ZVX_ENG_VERSION_TOO_HIGH (-1)
#define ZVX_ENG_BAD_RESERVED (-2)
#define ZVX_ENG_BAD_SIZE (-3)
#define ZVX_ENG_NO_DATA_STORE (-4)
#define ZVX_ENG_NO_TEST_STORE (-6)
#define ZVX_ENG_STORE_FULL (-8)

#define ZVX_ENG_MAX_TESTS 2500
#define ZVX_ENG_MAX_DATA_ITEMS 3000
#define ZVX_ENG_CATEGORIES 14

// Deepest level the outline and the record list walk (a root is level 1).
#define ZVX_ENG_MAX_DEPTH 10

// The caller's summary buffer holds this many characters and a terminator.
#define ZVX_ENG_SUMMARY_MAX 1000

// Selection kinds of GetNextTestEx.
#define ZVX_SELECT_ANY 0
#define ZVX_SELECT_SINGLE_THREADED 1
#define ZVX_SELECT_MULTI_THREADED 2
#define ZVX_SELECT_INTERACTIVE 3
#define ZVX_SELECT_SINGLE_UNATTENDED 4
#define ZVX_SELECT_MULTI_UNATTENDED 5

// --- store and registration -------------------------------------------------
// Only the low bytes of both arguments count. Both stores are created (afresh
// on a repeated call) whatever the version check says.
ZVX_ENG_EXPORT int32_t InitializeEngineDLL(uint32_t version, uint32_t reserved);
ZVX_ENG_EXPORT int32_t UninitializeEngineDLL(void);
// The new record's index; -8 full, -3 wrong size, -6 before initialisation.
ZVX_ENG_EXPORT int32_t AddTestItemEx(int32_t size, TestItemRecord record);

// --- inventory items and category buffers -----------------------------------
// The item's index; -8 full, -3 wrong size, -4 before initialisation.
ZVX_ENG_EXPORT int32_t AddDataItemEx(int32_t size, DataItemRecord record);
ZVX_ENG_EXPORT int32_t AddInspectItem(int32_t size, InspectItemRecord record);
ZVX_ENG_EXPORT void BuildBuffersEx(void);
// The text of a category buffer (detail nonzero: the detail buffer); null for a
// category outside 0-13 or a buffer without items. Valid until uninitialised.
ZVX_ENG_EXPORT const char* GetDataBufferEx(int32_t category, int32_t detail);
// One line per item whose mask meets the mask, into a buffer of at least
// ZVX_ENG_SUMMARY_MAX + 1 characters; returns the number of such items.
ZVX_ENG_EXPORT int32_t BuildSummaryBufferEx(char* buffer, uint32_t mask, int32_t width);

// --- outline, record list, marks and queries --------------------------------
// Both return the number of rows or entries written.
ZVX_ENG_EXPORT int32_t BuildTestOutlineTreeEx(TestOutlineTree* tree);
ZVX_ENG_EXPORT int32_t BuildTestRecordListEx(TestRecordList* list);
// 1 when the record was marked, 0 for a bad index or a record that cannot launch.
ZVX_ENG_EXPORT int32_t MarkTestToLaunchEx(int32_t index);
// The record count.
ZVX_ENG_EXPORT int32_t UnmarkAllTestsEx(void);
// The index of the record copied into info, -1 when none.
ZVX_ENG_EXPORT int32_t GetNextTestEx(TestInfoRecord* info, int32_t start, int32_t kind);
ZVX_ENG_EXPORT int32_t GetDeviceTestEx(TestInfoRecord* info, const char* device_keyword,
                                       const char* test_keyword, uint32_t category_mask);
ZVX_ENG_EXPORT bool DoesTestSupportTypeAndModeEx(int32_t type, int32_t mode, int32_t index);

// Counters: the increments return 1, or 0 for a bad index (the counter then
// stays); sums stop at the limits of a signed 32-bit value.
ZVX_ENG_EXPORT int32_t IncrementNumberOfTimesTestWasRunEx(int32_t index, int32_t amount);
ZVX_ENG_EXPORT int32_t IncrementNumberOfErrorsForTestEx(int32_t index, int32_t amount);
ZVX_ENG_EXPORT int32_t IncrementTimeForTestEx(int32_t index, int32_t milliseconds);
ZVX_ENG_EXPORT int32_t GetNumberOfTimesTestWasRunEx(int32_t index);
ZVX_ENG_EXPORT int32_t GetNumberOfErrorsForTestEx(int32_t index);
ZVX_ENG_EXPORT int32_t GetTimeForTestEx(int32_t index);

// Single fields; a bad index gives -1 for the parent and 0 otherwise.
ZVX_ENG_EXPORT int32_t GetParentForTestEx(int32_t index);
ZVX_ENG_EXPORT int32_t GetItemPrefixForTestEx(int32_t index);
ZVX_ENG_EXPORT int32_t GetDataItemForTestEx(int32_t index);
ZVX_ENG_EXPORT uint32_t GetDLModuleHandleForTestEx(int32_t index);

// 1 with the record's parameter handle and offset; 0 with both 0 for a bad index.
ZVX_ENG_EXPORT int32_t GetTestParamHandleFromRecordEx(int32_t index, uint32_t* handle, uint32_t* offset);
ZVX_ENG_EXPORT bool GetTestParameterHandleEx(const char* device_keyword, const char* test_keyword,
                                             uint32_t* handle, uint32_t* offset);
// "parent name: test name" in a buffer of `size` characters (terminator
// included); returns the text's length.
ZVX_ENG_EXPORT int32_t BuildTestDescriptionEx(int32_t index, char* buffer, int32_t size);
ZVX_ENG_EXPORT void DumpTestEngineToLogFileEx(void);

#ifdef __cplusplus
}
#endif
