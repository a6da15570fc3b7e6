// The test and inventory records a module registers with the engine and the
// front end reads back: packed, little-endian, going by value after their
// size. Address fields hold real addresses below 2 GiB (the low arena), 0
// for none. C as well as C++, like the exports that carry them.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Kept lengths of the texts of a test record (without the terminator).
#define ZVX_ENG_DLNAME_MAX 12
#define ZVX_ENG_DEVICE_KEYWORD_MAX 10
#define ZVX_ENG_TEST_KEYWORD_MAX 30

// Room of the caller's outline and record-list buffers.
#define ZVX_ENG_OUTLINE_ROWS 700
#define ZVX_ENG_OUTLINE_TEXT 128
#define ZVX_ENG_RECORD_LIST_MAX 2500

#pragma pack(push, 1)

// A device or a test, as a module registers it.
typedef struct TestItemRecord {
    uint32_t Reserved;        // ignored (the framework writes 1)
    uint32_t CategoryMask;
    uint32_t UserLevelMask;
    int32_t ItemPrefix;       // id of the name
    int32_t DataItem;         // id of the description
    int32_t Icon;
    int32_t Parent;           // record index of the parent, -1 for a root
    uint8_t QuickTest;
    uint8_t LongTest;
    uint8_t InteractiveTest;
    uint32_t MultiTaskMask;
    uint8_t MultiThreadTest;
    uint8_t NeedWindowForTest;
    uint8_t RunRemotely;
    uint8_t NeedsMedia;
    uint32_t TestKeyword;     // address of a text
    int32_t TestId;
    uint32_t DLName;          // address of the module's file name
    uint32_t DLEntryPoint;    // 0 for a device: not launchable
    uint32_t DLModuleHandle;
    uint32_t DeviceKeyword;   // address of a text
    int32_t DeviceId;
    uint32_t TestParameterHandle;
    uint32_t TestParameterOffset;
} TestItemRecord;

// An inventory line whose label and value are message handles.
typedef struct DataItemRecord {
    uint32_t Reserved;
    uint32_t CategoryMask;    // also the summary bits 25-28 and 31
    uint32_t DetailOnly;      // nonzero: kept out of the summary buffers
    uint32_t IndentLevel;     // two blanks per level
    uint32_t BlankLinesAfter;
    int32_t Label;            // message handle, 0 for none
    int32_t Value;            // message handle, 0 for none
    uint32_t Reserved2[4];
} DataItemRecord;

// An inventory line given as module string ids or texts.
typedef struct InspectItemRecord {
    uint32_t Reserved;
    uint32_t CategoryMask;
    uint32_t DetailOnly;
    uint32_t IndentLevel;
    uint32_t BlankLinesAfter;
    uint32_t ModuleInstance;  // owner of the string ids
    uint32_t LabelId;         // 0: use LabelText
    uint32_t ValueId;         // 0: use ValueText
    uint32_t LabelText;       // address of a text
    uint32_t ValueText;       // address of a text
} InspectItemRecord;

// The copy of one record handed to the dispatcher; the first part of its own
// run record, so the layout is fixed.
typedef struct TestInfoRecord {
    int32_t TestEngineRecordNumber;
    int32_t TestProfileRecordNumber;  // not written by the engine
    uint32_t CategoryMask;
    uint8_t InteractiveTest;
    uint32_t MultiTaskMask;
    uint8_t MultiThreadTest;
    uint8_t NeedWindowForTest;
    uint8_t RunRemotely;
    uint8_t NeedsMedia;
    char DLName[ZVX_ENG_DLNAME_MAX + 1];
    uint32_t DLEntryPoint;
    uint32_t DLModuleHandle;
    char DeviceKeyword[ZVX_ENG_DEVICE_KEYWORD_MAX + 1];
    int32_t DeviceId;
    char TestKeyword[ZVX_ENG_TEST_KEYWORD_MAX + 1];
    int32_t TestId;
    uint8_t StopOnFirstError;
    int32_t NumberOfRetries;
    int32_t TestNTimes;
    uint32_t TestParameterHandle;
    uint32_t TestParameterOffset;
} TestInfoRecord;

// One row of the test outline. Ticked and Available belong to the Test page.
typedef struct TestOutlineRow {
    char Text[ZVX_ENG_OUTLINE_TEXT];
    int32_t RecordIndex;      // -1 for a category heading
    int32_t Depth;            // 0 heading, 1 root, one more per level below
    int32_t Launchable;
    int32_t Ticked;           // not written by the engine
    int32_t Interactive;
    int32_t Available;        // not written by the engine
} TestOutlineRow;

typedef struct TestOutlineTree {
    int32_t Count;
    TestOutlineRow Rows[ZVX_ENG_OUTLINE_ROWS];
} TestOutlineTree;

typedef struct TestRecordList {
    int32_t Count;
    int32_t Index[ZVX_ENG_RECORD_LIST_MAX];
} TestRecordList;

#pragma pack(pop)

// Every documented size and offset, so a field moved by an edit fails the build.
#ifdef __cplusplus
#define ZVX_ENG_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZVX_ENG_LAYOUT(cond) _Static_assert(cond, #cond)
#endif
ZVX_ENG_LAYOUT(sizeof(TestItemRecord) == 75);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, CategoryMask) == 4);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, UserLevelMask) == 8);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, ItemPrefix) == 12);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DataItem) == 16);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, Icon) == 20);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, Parent) == 24);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, QuickTest) == 28);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, LongTest) == 29);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, InteractiveTest) == 30);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, MultiTaskMask) == 31);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, MultiThreadTest) == 35);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, NeedWindowForTest) == 36);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, RunRemotely) == 37);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, NeedsMedia) == 38);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, TestKeyword) == 39);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, TestId) == 43);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DLName) == 47);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DLEntryPoint) == 51);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DLModuleHandle) == 55);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DeviceKeyword) == 59);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, DeviceId) == 63);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, TestParameterHandle) == 67);
ZVX_ENG_LAYOUT(offsetof(TestItemRecord, TestParameterOffset) == 71);

ZVX_ENG_LAYOUT(sizeof(DataItemRecord) == 44);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, CategoryMask) == 4);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, DetailOnly) == 8);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, IndentLevel) == 12);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, BlankLinesAfter) == 16);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, Label) == 20);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, Value) == 24);
ZVX_ENG_LAYOUT(offsetof(DataItemRecord, Reserved2) == 28);

ZVX_ENG_LAYOUT(sizeof(InspectItemRecord) == 40);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, CategoryMask) == 4);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, DetailOnly) == 8);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, IndentLevel) == 12);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, BlankLinesAfter) == 16);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, ModuleInstance) == 20);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, LabelId) == 24);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, ValueId) == 28);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, LabelText) == 32);
ZVX_ENG_LAYOUT(offsetof(InspectItemRecord, ValueText) == 36);

ZVX_ENG_LAYOUT(sizeof(TestInfoRecord) == 109);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestProfileRecordNumber) == 4);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, CategoryMask) == 8);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, InteractiveTest) == 12);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, MultiTaskMask) == 13);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, MultiThreadTest) == 17);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, NeedWindowForTest) == 18);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, RunRemotely) == 19);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, NeedsMedia) == 20);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, DLName) == 21);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, DLEntryPoint) == 34);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, DLModuleHandle) == 38);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, DeviceKeyword) == 42);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, DeviceId) == 53);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestKeyword) == 57);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestId) == 88);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, StopOnFirstError) == 92);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, NumberOfRetries) == 93);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestNTimes) == 97);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestParameterHandle) == 101);
ZVX_ENG_LAYOUT(offsetof(TestInfoRecord, TestParameterOffset) == 105);

ZVX_ENG_LAYOUT(sizeof(TestOutlineRow) == 152);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, RecordIndex) == 128);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, Depth) == 132);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, Launchable) == 136);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, Ticked) == 140);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, Interactive) == 144);
ZVX_ENG_LAYOUT(offsetof(TestOutlineRow, Available) == 148);
ZVX_ENG_LAYOUT(offsetof(TestOutlineTree, Rows) == 4);
ZVX_ENG_LAYOUT(sizeof(TestOutlineTree) == 4 + 152 * ZVX_ENG_OUTLINE_ROWS);
ZVX_ENG_LAYOUT(offsetof(TestRecordList, Index) == 4);
#undef ZVX_ENG_LAYOUT
