// State of the engine library, shared by its files and never exported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "zvx_eng.h"
#include "platform/memory.h"

namespace zvxeng {

constexpr const char* kFrontEnd = "VSLDIAG.EXE";
constexpr const char* kRemoteFile = "VN_REM.INI";
constexpr uint32_t kDeveloperLevel = 0x40;
// Module strings are loaded into buffers of this size.
constexpr uint32_t kModuleStringSize = 256;

#pragma pack(push, 1)
// The stored test record; callers only ever see copies of its fields.
struct TestRecord {
    uint32_t CategoryMask;
    uint32_t UserLevelMask;
    int32_t ItemPrefix;
    int32_t DataItem;
    int32_t Icon;
    int32_t Parent;
    int32_t PreviousSibling;
    int32_t NextSibling;
    int32_t FirstChild;
    uint8_t QuickTest;
    uint8_t LongTest;
    uint8_t CustomTest;
    uint8_t LaunchTest;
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
    int32_t NumberOfTimesTested;
    int32_t NumberOfErrors;
    int32_t TestTime;
    uint8_t StopOnFirstError;
    int32_t NumberOfRetries;
    int32_t TestNTimes;
    uint32_t TestParameterHandle;
    uint32_t TestParameterOffset;
};
#pragma pack(pop)
static_assert(sizeof(TestRecord) == 149, "stored test record layout");

struct TestStore {
    int32_t count = 0;
    int32_t empty_text = 0;
    TestRecord records[ZVX_ENG_MAX_TESTS];

    bool valid(int32_t index) const { return index >= 0 && index < count; }
    bool has_name(const TestRecord& r) const { return r.ItemPrefix != empty_text; }
    bool has_description(const TestRecord& r) const { return r.DataItem != empty_text; }
};

struct DataItem {
    uint32_t category_mask;
    uint32_t detail_only;
    int32_t label;
    int32_t value;
    uint32_t indent;
    uint32_t blank_lines;
};
static_assert(sizeof(DataItem) == 24, "stored data item layout");

// One category's text, kept in a locked global memory block.
struct CategoryBuffer {
    size_t size = 0;
    plat::MemHandle handle = 0;
    char* text = nullptr;
    size_t length = 0;  // of the text, so appends need no scan
    uint32_t width = 0;
};

struct DataStore {
    int32_t count = 0;
    bool built = false;
    int32_t empty_text = 0;
    CategoryBuffer summary[ZVX_ENG_CATEGORIES];
    CategoryBuffer detail[ZVX_ENG_CATEGORIES];
    DataItem items[ZVX_ENG_MAX_DATA_ITEMS];

    bool has(int32_t handle) const { return handle != empty_text; }
};

// The stores between InitializeEngineDLL and UninitializeEngineDLL; null otherwise.
TestStore* test_store();
DataStore* data_store();
// Frees the memory of all 28 category buffers (data_items.cpp).
void free_category_buffers(DataStore& store);

// Indentation and blank lines beyond these are not kept: a bad word in a record
// must not make a buffer grow without bound.
constexpr uint32_t kMaxIndentLevel = 64;
constexpr uint32_t kMaxBlankLines = 64;
// Texts read through an address keep at most this many characters.
constexpr size_t kLowTextMax = 255;
// Texts of inspect items and texts read as given (the remote item's section
// and keyword) are bounded like every text behind an address.
constexpr size_t kInspectTextMax = kLowTextMax;
constexpr size_t kPassedTextMax = kLowTextMax;

// --- texts (text.cpp) -------------------------------------------------------

// Copies at most `keep` bytes of text into dest (room for keep + 1), never
// splitting a UTF-8 character, and terminates.
void copy_kept(char* dest, const char* text, size_t keep);
// The longest prefix of text[0..length) that does not split a UTF-8 character;
// text[length] must be readable.
size_t utf8_cut(const char* text, size_t length);
// Reads the NUL-terminated text at a low-arena address into dest (room for
// keep + 1), keeping at most `keep` (and at most kLowTextMax) characters;
// returns its length. 0, an address outside the low arena or unreadable memory
// give "".
size_t read_low_text(uint32_t address, char* dest, size_t keep);
// Appends the text of an id (a message handle above 9999, else a string of the
// module) to out while out stays within `limit` characters.
void append_id(std::string& out, int32_t id, uint32_t module, size_t limit);
// Appends text while out stays within limit, cut at a character boundary.
void append_bounded(std::string& out, const char* text, size_t limit);

}  // namespace zvxeng
