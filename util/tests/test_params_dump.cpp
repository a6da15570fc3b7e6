// The test-parameter dump, on areas written with the framework's writer, and
// the text-buffer helpers it is built from.
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "dl_param_area.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// The titles the dump must look up by id. Entry 111 is two characters of two UTF-8 bytes each,
// which lets a later test cut between and inside characters.
const plat::ResString kStrings[] = {
    {0x0409, 101, "Options"}, {0x0409, 102, "Verbose"}, {0x0409, 103, "Pattern"},  {0x0409, 104, "Note"},
    {0x0409, 105, "Read only"}, {0x0409, 106, "Loops"}, {0x0409, 107, "Mode"},     {0x0409, 108, "Fast"},
    {0x0409, 109, "Lines"},   {0x0409, 110, "Line 1"},  {0x0409, 111, "\xc3\xa4\xc3\xa4"},
};
const plat::ResourceTable kPdumpTable = {"MOD_PDUMP.DLL", kStrings, std::size(kStrings), nullptr, 0};

// Lines as the dump adds them: level + 1 pairs of blanks, the text, CR LF.
std::string lines(std::initializer_list<std::pair<int, std::string>> rows) {
    std::string out;
    for (const auto& [level, text] : rows) out += std::string(2 * (level + 1), ' ') + text + "\r\n";
    return out;
}

// Eight upper-case digits with leading zeros, the form in which handles, offsets and display masks
// are expected.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Sets up a string module and a locked parameter area for each test. The mutex is created and
// handed to the area before the area is allocated, and teardown frees the area before closing that
// mutex.
class ParamsDump : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::register_resources(&kPdumpTable);
        module_ = plat::module_find("MOD_PDUMP.DLL");
        ASSERT_NE(module_, 0u);
        SetResourceLanguage(0x0409);
        mutex_ = plat::create_mutex(false, kParameterMutexName);
        area_.SetParameterMutex(mutex_);
        ASSERT_TRUE(area_.AllocateTestParameterArea(1));
        ASSERT_TRUE(area_.LockTestParameterArea());
        base_ = area_.GetParameterRecord(0);
    }
    void TearDown() override {
        area_.FreeTestParameterArea();
        plat::close_handle(mutex_);
        plat::unregister_resources(&kPdumpTable);
    }

    // Runs one dump into an emptied buffer and returns the text. The default ~0u means the
    // fixture's own area; 0 can't serve for that, because a test passes 0 as a real argument.
    // Clearing the first byte matters, since the dump appends to what is there.
    std::string dump(uint32_t offset, int32_t level, int32_t short_form, uint32_t handle = ~0u) {
        const TestParameterLocation where{handle == ~0u ? area_.GetTestParameterArea() : handle, offset};
        buffer_[0] = '\0';
        DumpTestParametersToBuffer(buffer_, sizeof buffer_, &where, module_, level, short_form);
        return buffer_;
    }
    // The two lines that open the full form, printed even when the handle or offset turns out to
    // be unusable. The short form leaves them out.
    std::string head(uint32_t offset, int level, uint32_t handle = ~0u) {
        const uint32_t h = handle == ~0u ? area_.GetTestParameterArea() : handle;
        return lines({{level, "Test parameters handle: " + hex8(h)}, {level, "Test parameters offset: " + hex8(offset)}});
    }
    // Copied bytewise because records follow each other without padding, so a field may sit at an
    // odd offset such as 13.
    void put32(size_t at, int32_t value) { std::memcpy(base_ + at, &value, 4); }

    // Being a member, this is in force before SetUp creates the mutex and lasts until after
    // TearDown.
    vsltest::ScopedEnv locks_{"VSLDIAG_LOCK_DIR", dir()};
    plat::Instance module_ = 0;
    plat::Handle mutex_ = 0;
    TestParameterArea area_;
    // Points into the locked area, so it goes stale when the area is freed and must be fetched
    // again after a new allocation.
    uint8_t* base_ = nullptr;
    char buffer_[8192];
};

// A block with one control of every kind, after an empty block at 0.
void write_every_kind(TestParameterArea& a, int32_t message_title) {
    // An empty block is just its 12-byte header. It pushes the block under test to offset 12, so a
    // dump that ignored its offset would show the wrong id.
    a.BeginTestParameters(1);
    a.EndTestParameters();
    a.BeginTestParameters(42);                                  // 12
    // The short literals such as "Grp" never show up in the expected dump; the titles there come
    // from the ids. Each offset noted at the right is the previous one plus that record's length,
    // for example 24 + 28 = 52 and 52 + 27 = 79.
    a.BeginGroupBox(101, "Grp", 0x3);                           // 24
    a.AddCheckBoxRecord(102, 1, 0, "Chk", 0xFF);                // 52
    a.EndGroupBox();
    // The title can be a string id or a message handle. Callers pass either, and both resolve to
    // "Pattern".
    a.AddEditTextRecord(message_title, "A5A5", "Edt", 1, 0);  // 79
    a.AddStaticTextRecord(104, 105, "Sta", 2);                  // 116
    // In order after the title: orientation 1, minimum 1, maximum 99, quick value 5, long value
    // 10, base 16. The current value starts out as the quick one, and a mask of -1 prints as
    // FFFFFFFF.
    a.AddSpinButtonRecord(106, 1, 1, 99, 5, 10, 16, "Spn", -1);  // 144
    a.BeginComboBox(107, "Cmb", 4);                             // 196
    // The two flags are the quick and long defaults. The current selection starts as the quick
    // one, so this item is dumped as not selected although the long test would select it.
    a.AddItemTextRecord(108, 0, 1, "Itm", 4);                   // 224
    a.EndComboBox();
    a.BeginListBox(109, "Lst", 8);                              // 251
    a.AddRadioButtonRecord(110, 1, 1, "Rad", 8);                // 279
    a.EndListBox();
    a.EndTestParameters();                                       // ends at 306
}

}  // namespace

TEST_F(ParamsDump, FullFormListsEveryFieldOfEveryRecord) {
    const MessageHandle pattern = AddMsgEx("Pattern");
    ASSERT_GE(pattern, ZVX_FIRST_MESSAGE_HANDLE);
    write_every_kind(area_, pattern);
    // The count of 9 includes the records nested in the group, combo and list boxes, while the
    // block's Length of 12 covers the header alone. The heading stands at the level passed in and
    // the fields one level deeper. "Item Text" appears for two kinds: id 7 is the edit text, id 6
    // the combo box entry.
    const std::string expected = head(12, 1) + lines({
        {1, "Test Parameters"},
        {2, "Id: 42"}, {2, "Length: 12"}, {2, "NumberOfResources: 9"}, {2, ""},
        {2, ""}, {2, "Group Box"}, {2, "Id: 1"}, {2, "Length: 28"}, {2, "DisplayMask: 00000003"},
        {2, "NumberOfRecords: 1"}, {2, "Title: Options"},
        {2, ""}, {2, "Check Box"}, {2, "Id: 5"}, {2, "Length: 27"}, {2, "DisplayMask: 000000FF"},
        {2, "Title: Verbose"}, {2, "Selected: True"}, {2, "Selected in quick test: True"},
        {2, "Selected in long test: False"},
        {2, ""}, {2, "Item Text"}, {2, "Id: 7"}, {2, "Length: 37"}, {2, "DisplayMask: 00000001"},
        {2, "Title: Pattern"}, {2, "Text: A5A5"},
        {2, ""}, {2, "Static Text"}, {2, "Id: 8"}, {2, "Length: 28"}, {2, "DisplayMask: 00000002"},
        {2, "Title: Note"}, {2, "Text: Read only"},
        {2, ""}, {2, "Spin Button"}, {2, "Id: 10"}, {2, "Length: 52"}, {2, "DisplayMask: FFFFFFFF"},
        {2, "Title: Loops"}, {2, "Orientation: 1"}, {2, "MinimumValue: 1"}, {2, "MaximumValue: 99"},
        {2, "Value: 5"}, {2, "Value for quick test: 5"}, {2, "Value for long test: 10"}, {2, "Base: 16"},
        {2, ""}, {2, "Combo Box"}, {2, "Id: 3"}, {2, "Length: 28"}, {2, "DisplayMask: 00000004"},
        {2, "NumberOfItems: 1"}, {2, "Title: Mode"},
        {2, ""}, {2, "Item Text"}, {2, "Id: 6"}, {2, "Length: 27"}, {2, "DisplayMask: 00000004"},
        {2, "Title: Fast"}, {2, "Selected: False"}, {2, "Selected in quick test: False"},
        {2, "Selected in long test: True"},
        {2, ""}, {2, "List Box"}, {2, "Id: 2"}, {2, "Length: 28"}, {2, "DisplayMask: 00000008"},
        {2, "NumberOfItems: 1"}, {2, "Title: Lines"},
        {2, ""}, {2, "Radio Button"}, {2, "Id: 4"}, {2, "Length: 27"}, {2, "DisplayMask: 00000008"},
        {2, "Title: Line 1"}, {2, "Selected: True"}, {2, "Selected in quick test: True"},
        {2, "Selected in long test: True"},
    });
    EXPECT_EQ(dump(12, 1, 0), expected);

    // The dump appends to what the buffer holds; only the low byte of the
    // short-form flag counts.
    std::strcpy(buffer_, "before\r\n");
    const TestParameterLocation where{area_.GetTestParameterArea(), 12};
    DumpTestParametersToBuffer(buffer_, sizeof buffer_, &where, module_, 1, 0x100);
    EXPECT_EQ(std::string(buffer_), "before\r\n" + expected);
}

TEST_F(ParamsDump, ShortFormGivesOneLinePerControlWithItsCurrentValue) {
    write_every_kind(area_, 103);
    // The front end's choices are what the short form shows.
    base_[52 + 24] = 0;
    // The spin button record starts at 144 and keeps its current value 36 bytes in; 77 differs
    // from both defaults, 5 and 10.
    put32(144 + 36, 77);
    // Six lines for nine records: the group, combo and list boxes hold no value of their own and
    // are skipped, but what they contain is listed.
    EXPECT_EQ(dump(12, 0, 1), lines({
                                  {0, "Verbose : False"},
                                  {0, "Pattern : A5A5"},
                                  {0, "Note : Read only"},
                                  {0, "Loops : 77"},
                                  {0, "Fast : False"},
                                  {0, "Line 1 : True"},
                              }));

    // A group box with two check boxes: two lines, none for the box.
    area_.BeginTestParameters(2);  // 306
    area_.BeginGroupBox(101, "G", 0);
    area_.AddCheckBoxRecord(102, 1, 0, "A", 0);
    area_.AddCheckBoxRecord(111, 0, 0, "B", 0);
    area_.EndGroupBox();
    area_.EndTestParameters();
    EXPECT_EQ(dump(306, 1, 1), lines({{1, "Verbose : True"}, {1, "\xc3\xa4\xc3\xa4 : False"}}));
}

TEST_F(ParamsDump, NoHandleBadOffsetsAndLockFailures) {
    write_every_kind(area_, 103);
    // With handle 0 there is nothing to lock, which is not reported as an error: the full form
    // stops after its two opening lines and the short form stays empty.
    EXPECT_EQ(dump(12, 0, 0, 0), head(12, 0, 0));
    EXPECT_EQ(dump(12, 0, 1, 0), "");

    const std::string invalid = lines({{0, "Invalid test paramter offset"}});
    // Offsets at or past the end, and one too close to it for a header.
    for (uint32_t offset : {2048u, 2049u, 0xFFFFFFFFu, 2048u - 11u}) {
        // The area is 2048 bytes long. At 2037 only 11 bytes remain and a header needs 12.
        // 0xFFFFFFFF catches a bounds check that adds to the offset in 32 bits and wraps round.
        EXPECT_EQ(dump(offset, 0, 0), head(offset, 0) + invalid) << offset;
        EXPECT_EQ(dump(offset, 0, 1), invalid) << offset;
    }

    // A handle that no longer names a block cannot be locked.
    const plat::MemHandle gone = plat::mem_alloc(plat::kMemMoveable, 64);
    // Allocating and freeing gives a handle value that was once real, so the failure comes from
    // the lock itself and not from the check for 0.
    ASSERT_EQ(plat::mem_free(gone), 0u);
    EXPECT_EQ(dump(0, 0, 0, gone), head(0, 0, gone) + lines({{0, "Error locking buffer test parameter buffer"}}));
    EXPECT_EQ(dump(0, 0, 1, gone), lines({{0, "Error locking buffer test parameter buffer"}}));

    // The dump drops its own lock.
    EXPECT_EQ(plat::mem_flags(area_.GetTestParameterArea()) & 0xFF, 1u);
}

TEST_F(ParamsDump, BrokenBlocksEndTheWalkWithinTheArea) {
    // A block of one check box at 0, then one field spoilt; past the real
    // record the zeroed area reads as kind 0, length 0.
    const std::string past = lines({{0, "Test parameters past the end of the buffer"}});
    // Offset 4 is the header's length, 8 its record count, and 12 the record's kind byte with its
    // length at 13. The real record is 27 bytes, so 26 is one short. A length of 2036 would end
    // exactly at 2048 and is refused as well. With the inflated count the real record is printed
    // first, then the walk reaches 39, reads a length of 0 and stops.
    const struct {
        const char* what;
        size_t at;
        int32_t value;
        std::string before;  // lines before the walk stops
    } cases[] = {
        {"zero length", 12 + 1, 0, ""},
        {"length below its header", 12 + 1, 19, ""},
        {"length below its fields", 12 + 1, 26, ""},
        {"negative length", 12 + 1, -27, ""},
        {"length past the end", 12 + 1, 2048, ""},
        {"length to the very end", 12 + 1, 2048 - 12, ""},
        {"count beyond the records", 8, 0x7FFFFFFF, lines({{0, "Verbose : True"}})},
        {"header length past the end", 4, 0x7FFFFFF0, ""},
        {"negative header length", 4, -12, ""},
        {"header length inside the header", 4, 4, ""},
    };
    for (const auto& c : cases) {
        // A fresh area for each case keeps one spoilt field from affecting the next, and gives the
        // zeroed bytes behind the record that the expected text relies on.
        area_.FreeTestParameterArea();
        ASSERT_TRUE(area_.AllocateTestParameterArea(1));
        ASSERT_TRUE(area_.LockTestParameterArea());
        base_ = area_.GetParameterRecord(0);
        area_.BeginTestParameters(1);
        area_.AddCheckBoxRecord(102, 1, 0, "A", 0);
        area_.EndTestParameters();
        // Spoilt only once the block is finished, so no later writer call can put the right value
        // back.
        put32(c.at, c.value);
        EXPECT_EQ(dump(0, 0, 1), c.before + past) << c.what;
        const std::string full = dump(0, 0, 0);
        // The full form prints the message at level 1, with four blanks where the short form has
        // two. Only the tail is compared, as the lines before it vary with the spoilt field.
        EXPECT_EQ(full.substr(full.size() - past.size() - 2), "  " + past) << c.what;  // one level in
    }
}

TEST_F(ParamsDump, UnknownKindsAreNamedAndPassed) {
    area_.BeginTestParameters(1);
    area_.AddCheckBoxRecord(102, 1, 0, "A", 0);  // 12
    area_.AddSpinButtonRecord(106, 0, 0, 9, 3, 4, 10, "S", 0);  // 39
    area_.EndTestParameters();
    // The kind is the record's first byte. Since its length of 27 is untouched, the walk can still
    // step from 12 to the spin button at 39.
    base_[12] = 9;  // the unused kind, length kept
    const std::string unknown = "Uknown test parameters resource type";
    EXPECT_EQ(dump(0, 0, 1), lines({{0, unknown}, {0, "Loops : 3"}}));
    // For an unknown kind the full form shows just the fields common to the records: id, length
    // and mask. No title follows, and the next record is dumped as usual.
    EXPECT_EQ(dump(0, 0, 0), head(0, 0) + lines({
                                              {0, "Test Parameters"},
                                              {1, "Id: 1"}, {1, "Length: 12"}, {1, "NumberOfResources: 2"}, {1, ""},
                                              {1, ""}, {1, unknown}, {1, "Id: 9"}, {1, "Length: 27"},
                                              {1, "DisplayMask: 00000000"},
                                              {1, ""}, {1, "Spin Button"}, {1, "Id: 10"}, {1, "Length: 52"},
                                              {1, "DisplayMask: 00000000"}, {1, "Title: Loops"},
                                              {1, "Orientation: 0"}, {1, "MinimumValue: 0"},
                                              {1, "MaximumValue: 9"}, {1, "Value: 3"},
                                              {1, "Value for quick test: 3"}, {1, "Value for long test: 4"},
                                              {1, "Base: 10"},
                                          }));
}

TEST_F(ParamsDump, ADumpNeverRunsPastItsBuffer) {
    write_every_kind(area_, 103);
    // The reference text, made in a buffer with ample room; the outputs below are measured against
    // it.
    const std::string whole = dump(12, 1, 0);
    ASSERT_GT(whole.size(), 1000u);
    // Every size from nothing to the whole: a prefix of whole lines, and not
    // one byte beyond the size given.
    for (size_t size = 0; size <= whole.size() + 1; ++size) {
        // The 16 extra bytes are a guard zone behind the size reported to the dump, and any change
        // to them means it wrote too far.
        std::string space(size + 16, '#');
        // At size 0 not even the first byte belongs to the dump, so the terminator is left out and
        // only the guard is checked.
        if (size) space[0] = '\0';
        const TestParameterLocation where{area_.GetTestParameterArea(), 12};
        DumpTestParametersToBuffer(space.data(), static_cast<uint32_t>(size), &where, module_, 1, 0);
        ASSERT_EQ(space.substr(size), std::string(16, '#')) << size;
        if (!size) continue;
        const std::string got = space.c_str();
        // Strictly less, because the NUL has to lie within the size as well.
        ASSERT_LT(got.size(), size);
        ASSERT_EQ(whole.compare(0, got.size(), got), 0) << size;
        if (!got.empty()) {
            ASSERT_EQ(got.substr(got.size() - 2), "\r\n") << size;
        }
        // One byte more than the text is the smallest size that holds all of it with its NUL.
        if (size == whole.size() + 1) {
            EXPECT_EQ(got, whole);
        }
    }
}

TEST_F(ParamsDump, TextLinesAreIndentedByLevel) {
    // Indentation is level + 1 pairs of blanks, so level 2 gives six. Level -1 and anything below
    // give none, and a null text counts as an empty line.
    struct Case {
        int32_t level;
        bool line_end;
        const char* text;
        const char* appended;
    } const cases[] = {
        {0, true, "x", "  x\r\n"},
        {1, true, "x", "    x\r\n"},
        {2, false, "x", "      x"},
        {-1, true, "x", "x\r\n"},
        {-5, false, "x", "x"},
        {0, true, nullptr, "  \r\n"},
    };
    for (const Case& c : cases) {
        char text[32] = "ab";
        EXPECT_TRUE(AddTextToBuffer(text, sizeof text, c.text, c.level, c.line_end));
        EXPECT_EQ(std::string(text), std::string("ab") + c.appended) << c.level;
    }
    char text[16] = "ab";
    // The result is the number of blank pairs, level + 1, and not the number of characters: three
    // pairs bring the text from 2 to 8 characters.
    EXPECT_EQ(IndentLine(text, sizeof text, 2), 3);
    EXPECT_STREQ(text, "ab      ");
    // Adding 8 to the present 8 makes 16 and leaves no byte for the NUL, so nothing is added. The
    // return value is still 4 and can't be used to tell whether the blanks went in.
    EXPECT_EQ(IndentLine(text, sizeof text, 3), 4);  // 8 more do not fit in 16
    EXPECT_STREQ(text, "ab      ");
    EXPECT_EQ(IndentLine(text, sizeof text, -1), 0);
    EXPECT_STREQ(text, "ab      ");

    // A line fits whole, with its NUL, or not at all.
    char small[8] = "ab";
    EXPECT_FALSE(AddTextToBuffer(small, sizeof small, "cd", 0, true));  // 2 + 6 + 1 > 8
    EXPECT_STREQ(small, "ab");
    EXPECT_TRUE(AddTextToBuffer(small, sizeof small, "cd", 0, false));  // 2 + 4 + 1 <= 8
    EXPECT_STREQ(small, "ab  cd");
    // A buffer without a NUL within its size is left alone.
    char full[4] = {'a', 'b', 'c', 'd'};
    // Without a NUL there is no place to append, so even an empty text without indentation is
    // refused. IndentLine again returns its count all the same.
    EXPECT_FALSE(AddTextToBuffer(full, sizeof full, "", -1, false));
    EXPECT_EQ(IndentLine(full, sizeof full, 0), 1);
    AddIdToBuffer(full, 101, module_, sizeof full);
    // The length is given because the array has no terminator to stop at.
    EXPECT_EQ(std::string(full, 4), "abcd");
}

TEST_F(ParamsDump, IdsResolveToMessagesOrModuleStrings) {
    const MessageHandle message = AddMsgEx("From the buffer");
    // A message handle is looked up in the message buffer, a smaller id in the module's strings.
    // With a size of 5, "> " and the NUL leave 2 bytes: "Op" of "Options", or one whole two-byte
    // character. With 4 a single byte is left, too little for that character, so nothing is added.
    struct Case {
        int32_t id;
        uint32_t maximum;  // the buffer's size, the NUL included
        const char* result;
    } const cases[] = {
        {message, 64, "> From the buffer"},
        {101, 64, "> Options"},
        {101, 5, "> Op"},
        {101, 2, "> "},   // no room past the current text
        {101, 1, "> "},   // below it
        {111, 5, "> \xc3\xa4"},  // cut before a character, not through it
        {111, 4, "> "},
        {9999, 64, "> "},  // no such string
        {message + 1000, 64, "> "},  // no such handle
    };
    for (const Case& c : cases) {
        // The real array is always 64 bytes, so only the maximum passed in decides where a text is
        // cut.
        char text[64] = "> ";
        AddIdToBuffer(text, c.id, module_, c.maximum);
        EXPECT_STREQ(text, c.result) << c.id << " " << c.maximum;
    }
}
