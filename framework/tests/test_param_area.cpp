// The test-parameter area: the bytes the writers lay down, the counts of
// blocks and containers, the limits of the area, and the readers.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "dl_param_area.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "vsl_testing.h"

namespace {

// An allocated, locked area of one unit, with the library's mutex.
class ParamArea : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        mutex_ = plat::create_mutex(false, kParameterMutexName);
        ASSERT_NE(mutex_, 0u);
        area_.SetParameterMutex(mutex_);
        ASSERT_TRUE(area_.AllocateTestParameterArea(1));
        ASSERT_TRUE(area_.LockTestParameterArea());
        base_ = area_.GetParameterRecord(0);
        ASSERT_NE(base_, nullptr);
    }
    void TearDown() override {
        area_.FreeTestParameterArea();
        plat::close_handle(mutex_);
    }

    // Little-endian fields read straight from the bytes, not through the
    // layouts under test.
    int32_t i32(size_t at) const {
        return static_cast<int32_t>(uint32_t{base_[at]} | uint32_t{base_[at + 1]} << 8 |
                                    uint32_t{base_[at + 2]} << 16 | uint32_t{base_[at + 3]} << 24);
    }
    uint8_t u8(size_t at) const { return base_[at]; }
    std::string bytes(size_t at, size_t n) const { return std::string(reinterpret_cast<const char*>(base_ + at), n); }

    // The common header every record starts with.
    void expect_header(size_t at, uint8_t kind, int32_t length, const std::string& name10, int32_t mask) const {
        EXPECT_EQ(u8(at), kind) << at;
        EXPECT_EQ(i32(at + 1), length) << at;
        EXPECT_EQ(bytes(at + 5, 10), name10) << at;
        EXPECT_EQ(u8(at + 15), 0) << at;
        EXPECT_EQ(i32(at + 16), mask) << at;
    }

    vsltest::ScopedEnv locks_{"VSLDIAG_LOCK_DIR", dir()};
    plat::Handle mutex_ = 0;
    TestParameterArea area_;
    uint8_t* base_ = nullptr;
};

}  // namespace

TEST_F(ParamArea, EveryRecordKindIsLaidOutToTheByte) {
    ASSERT_TRUE(area_.BeginTestParameters(7));
    ASSERT_TRUE(area_.BeginGroupBox(101, "Group", 0x11));         // 12
    ASSERT_TRUE(area_.BeginListBox(102, "List", 0x12));           // 40
    ASSERT_TRUE(area_.AddItemTextRecord(103, 1, 0, "Item", 0x13));  // 68
    ASSERT_TRUE(area_.EndListBox());
    ASSERT_TRUE(area_.BeginComboBox(104, "Combo", 0x14));         // 95
    ASSERT_TRUE(area_.EndComboBox());
    ASSERT_TRUE(area_.AddRadioButtonRecord(105, 0, 1, "Radio", 0x15));  // 123
    ASSERT_TRUE(area_.AddCheckBoxRecord(106, 1, 1, "Check", 0x16));     // 150
    ASSERT_TRUE(area_.EndGroupBox());
    ASSERT_TRUE(area_.AddEditTextRecord(107, "abc", "Edit", 0x17, 0));  // 177
    ASSERT_TRUE(area_.AddStaticTextRecord(108, 208, "Static", 0x18));   // 213
    ASSERT_TRUE(area_.AddSpinButtonRecord(109, 1, -5, 50, 3, 40, 16, "Spin", -1));  // 241
    ASSERT_TRUE(area_.EndTestParameters());
    EXPECT_EQ(area_.GetParameterWriteOffset(), 293u);

    // Block header: id, 12, records written.
    EXPECT_EQ(i32(0), 7);
    EXPECT_EQ(i32(4), 12);
    EXPECT_EQ(i32(8), 9);

    const std::string z(10, '\0');
    expect_header(12, 1, 28, "Group" + z.substr(5), 0x11);
    EXPECT_EQ(i32(32), 5);  // list, item, combo, radio, check
    EXPECT_EQ(i32(36), 101);
    expect_header(40, 2, 28, "List" + z.substr(4), 0x12);
    EXPECT_EQ(i32(60), 1);
    EXPECT_EQ(i32(64), 102);

    expect_header(68, 6, 27, "Item" + z.substr(4), 0x13);
    EXPECT_EQ(i32(88), 103);
    EXPECT_EQ(u8(92), 1);  // current starts as the quick selection
    EXPECT_EQ(u8(93), 1);
    EXPECT_EQ(u8(94), 0);

    expect_header(95, 3, 28, "Combo" + z.substr(5), 0x14);
    EXPECT_EQ(i32(115), 0);
    EXPECT_EQ(i32(119), 104);

    expect_header(123, 4, 27, "Radio" + z.substr(5), 0x15);
    EXPECT_EQ(i32(143), 105);
    EXPECT_EQ(u8(147), 0);
    EXPECT_EQ(u8(148), 0);
    EXPECT_EQ(u8(149), 1);
    expect_header(150, 5, 27, "Check" + z.substr(5), 0x16);
    EXPECT_EQ(u8(174), 1);

    expect_header(177, 7, 36, "Edit" + z.substr(4), 0x17);
    EXPECT_EQ(i32(197), 107);
    EXPECT_EQ(static_cast<uint32_t>(i32(201)), plat::low_addr(base_ + 177 + 32));
    EXPECT_EQ(i32(205), 3);
    EXPECT_EQ(bytes(209, 4), std::string("abc\0", 4));

    expect_header(213, 8, 28, "Static" + z.substr(6), 0x18);
    EXPECT_EQ(i32(233), 108);
    EXPECT_EQ(i32(237), 208);

    expect_header(241, 10, 52, "Spin" + z.substr(4), -1);
    const int32_t spin[] = {109, 1, -5, 50, 3, 3, 40, 16};  // title .. base; current = quick
    for (size_t k = 0; k < std::size(spin); ++k) EXPECT_EQ(i32(261 + 4 * k), spin[k]) << k;
}

TEST_F(ParamArea, GroupBoxWithTwoCheckBoxesAndTheNextBlock) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.BeginGroupBox(10, "G", 1));
    ASSERT_TRUE(area_.AddCheckBoxRecord(11, 1, 0, "A", 1));
    ASSERT_TRUE(area_.AddCheckBoxRecord(12, 0, 1, "B", 1));
    ASSERT_TRUE(area_.EndGroupBox());
    ASSERT_TRUE(area_.EndTestParameters());
    EXPECT_EQ(area_.GetParameterWriteOffset(), 94u);
    EXPECT_EQ(i32(8), 3);
    EXPECT_EQ(i32(12 + 20), 2);

    // The next block opens where the last one ended and counts afresh.
    ASSERT_TRUE(area_.BeginTestParameters(2));
    ASSERT_TRUE(area_.AddCheckBoxRecord(13, 0, 0, "C", 1));
    EXPECT_EQ(i32(94), 2);
    EXPECT_EQ(i32(94 + 4), 12);
    EXPECT_EQ(i32(94 + 8), 1);
    EXPECT_EQ(i32(12 + 20), 2);  // the closed group box is not counted
}

TEST_F(ParamArea, EditTextLengthsAndCuts) {
    struct Case {
        const char* text;
        int32_t length;
        int32_t record_length;
        std::string field;  // text field, NUL included
    };
    const Case cases[] = {
        {"abcd", 0, 37, std::string("abcd\0", 5)},
        {"abcd", 10, 43, std::string("abcd\0\0\0\0\0\0\0", 11)},
        {"abcdef", 3, 36, std::string("abc\0", 4)},
        {"", 0, 33, std::string("\0", 1)},
        {nullptr, 2, 35, std::string("\0\0\0", 3)},
        // Cut before a two-byte character, never through it.
        {"a\xc3\xa4", 2, 35, std::string("a\0\0", 3)},
    };
    ASSERT_TRUE(area_.BeginTestParameters(1));
    size_t at = 12;
    for (const Case& c : cases) {
        ASSERT_TRUE(area_.AddEditTextRecord(1, c.text, "E", 0, c.length)) << c.record_length;
        EXPECT_EQ(i32(at + 1), c.record_length);
        EXPECT_EQ(static_cast<size_t>(i32(at + 28)), c.field.size() - 1);
        EXPECT_EQ(bytes(at + 32, c.field.size()), c.field);
        EXPECT_EQ(static_cast<uint32_t>(i32(at + 24)), plat::low_addr(base_ + at + 32));
        at += static_cast<size_t>(c.record_length);
    }
    EXPECT_EQ(area_.GetParameterWriteOffset(), at);
    EXPECT_FALSE(area_.AddEditTextRecord(1, "x", "E", 0, -1));
    EXPECT_EQ(area_.GetParameterWriteOffset(), at);
}

TEST_F(ParamArea, NamesFillTenBytesWithoutSplittingACharacter) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    const struct {
        const char* name;
        std::string field;
    } cases[] = {
        {"0123456789", "0123456789"},                          // not terminated in the field
        {"0123456789AB", "0123456789"},
        {"01234567\xc3\xa4", std::string("01234567\xc3\xa4")},  // exactly fits
        {"012345678\xc3\xa4", std::string("012345678\0", 10)},  // would split
        {nullptr, std::string(10, '\0')},
    };
    size_t at = 12;
    for (const auto& c : cases) {
        ASSERT_TRUE(area_.AddCheckBoxRecord(1, 0, 0, c.name, 0));
        EXPECT_EQ(bytes(at + 5, 10), c.field);
        EXPECT_EQ(u8(at + 15), 0);
        at += 27;
    }
}

TEST_F(ParamArea, ANewContainerReplacesAnOpenOneOfItsKind) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.BeginGroupBox(1, "G1", 0));   // 12
    ASSERT_TRUE(area_.BeginGroupBox(2, "G2", 0));   // 40
    ASSERT_TRUE(area_.AddCheckBoxRecord(3, 0, 0, "C", 0));
    EXPECT_EQ(i32(12 + 20), 0);  // the first one lost its place
    EXPECT_EQ(i32(40 + 20), 2);  // itself once, and the check box
    EXPECT_EQ(i32(8), 3);

    // Open containers of other kinds count a new container in them.
    ASSERT_TRUE(area_.BeginComboBox(4, "Co", 0));  // 95
    ASSERT_TRUE(area_.AddItemTextRecord(5, 0, 0, "I", 0));
    EXPECT_EQ(i32(40 + 20), 4);
    EXPECT_EQ(i32(95 + 20), 1);
    ASSERT_TRUE(area_.EndComboBox());
    ASSERT_TRUE(area_.AddItemTextRecord(6, 0, 0, "J", 0));
    EXPECT_EQ(i32(95 + 20), 1);
    EXPECT_EQ(i32(40 + 20), 5);
}

TEST_F(ParamArea, WritersOutsideABlockOrWithoutRoomWriteNothing) {
    // No block open: every writer refuses, the End of a container too.
    EXPECT_FALSE(area_.BeginGroupBox(1, "G", 0));
    EXPECT_FALSE(area_.AddCheckBoxRecord(1, 0, 0, "C", 0));
    EXPECT_FALSE(area_.AddEditTextRecord(1, "t", "E", 0, 0));
    EXPECT_FALSE(area_.AddStaticTextRecord(1, 2, "S", 0));
    EXPECT_FALSE(area_.AddSpinButtonRecord(1, 0, 0, 9, 1, 2, 10, "S", 0));
    EXPECT_FALSE(area_.EndGroupBox());
    EXPECT_EQ(area_.GetParameterWriteOffset(), 0u);
    EXPECT_EQ(bytes(0, 64), std::string(64, '\0'));

    // Fill the area to 30 bytes short of its end.
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.BeginGroupBox(1, "G", 0));
    const int32_t fill = static_cast<int32_t>(kParameterAreaUnit) - 12 - 28 - 33 - 30;
    ASSERT_TRUE(area_.AddEditTextRecord(1, "", "E", 0, fill));
    const uint32_t offset = area_.GetParameterWriteOffset();
    ASSERT_EQ(offset, kParameterAreaUnit - 30);

    // A record too long for the rest changes nothing; one that fits still goes in.
    const std::string before = bytes(0, kParameterAreaUnit);
    EXPECT_FALSE(area_.AddSpinButtonRecord(1, 0, 0, 9, 1, 2, 10, "S", 0));  // 52
    EXPECT_FALSE(area_.AddEditTextRecord(1, "", "E", 0, 0x7FFFFFFF));
    EXPECT_EQ(bytes(0, kParameterAreaUnit), before);
    EXPECT_EQ(area_.GetParameterWriteOffset(), offset);
    ASSERT_TRUE(area_.BeginListBox(1, "L", 0));  // 28 of the 30
    EXPECT_EQ(area_.GetParameterWriteOffset(), offset + 28);
    EXPECT_EQ(i32(8), 3);
    EXPECT_EQ(i32(12 + 20), 2);

    // Two bytes left: nothing more goes in.
    EXPECT_FALSE(area_.AddCheckBoxRecord(1, 0, 0, "C", 0));
    EXPECT_TRUE(area_.HasParameterSpace(2));
    EXPECT_FALSE(area_.HasParameterSpace(3));
    // A block that cannot begin leaves none open, not the last one.
    EXPECT_FALSE(area_.BeginTestParameters(2));
    EXPECT_FALSE(area_.EndGroupBox());
    EXPECT_EQ(i32(8), 3);
}

TEST_F(ParamArea, WithoutALockTheWritersFindNoSpace) {
    area_.UnlockTestParameterArea();
    EXPECT_EQ(area_.GetLockedParameterSize(), 0u);
    EXPECT_EQ(area_.GetParameterWritePointer(), nullptr);
    EXPECT_FALSE(area_.BeginTestParameters(1));
    EXPECT_FALSE(area_.AddCheckBoxRecord(1, 0, 0, "C", 0));
    EXPECT_EQ(area_.GetParameterWriteOffset(), 0u);

    TestParameterArea none;
    EXPECT_FALSE(none.LockTestParameterArea());
    EXPECT_FALSE(none.BeginTestParameters(1));
    EXPECT_EQ(none.GetTestParameterArea(), 0u);
    none.FreeTestParameterArea();
}

TEST_F(ParamArea, ReadersAnswerCurrentValuesOfTheirOwnKind) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.AddRadioButtonRecord(1, 1, 0, "R", 0));          // 12
    ASSERT_TRUE(area_.AddCheckBoxRecord(2, 0, 1, "C", 0));             // 39
    ASSERT_TRUE(area_.AddItemTextRecord(3, 1, 1, "I", 0));             // 66
    ASSERT_TRUE(area_.AddEditTextRecord(4, "hello", "E", 0, 8));       // 93
    ASSERT_TRUE(area_.AddSpinButtonRecord(5, 0, 1, 99, 5, 10, 10, "S", 0));  // 134
    ASSERT_TRUE(area_.EndTestParameters());
    area_.UnlockTestParameterArea();  // tests read with locks of their own

    EXPECT_EQ(area_.ReadRadioButtonValue(12), 1);
    EXPECT_EQ(area_.ReadCheckBoxValue(39), 0);
    EXPECT_EQ(area_.ReadItemTextValue(66), 1);
    ASSERT_NE(area_.ReadEditTextValue(93), nullptr);
    EXPECT_STREQ(area_.ReadEditTextValue(93), "hello");
    EXPECT_EQ(area_.ReadSpinButtonValue(134), 5);

    // What the front end writes is what the tests read.
    auto* p = static_cast<uint8_t*>(plat::mem_lock(area_.GetTestParameterArea()));
    ASSERT_NE(p, nullptr);
    p[39 + 24] = 0xFF;
    const int32_t value = 77;
    std::memcpy(p + 134 + 36, &value, 4);
    std::memcpy(p + 93 + 32, "bye\0", 4);
    plat::mem_unlock(area_.GetTestParameterArea());
    EXPECT_EQ(area_.ReadCheckBoxValue(39), 0xFF);
    EXPECT_EQ(area_.ReadSpinButtonValue(134), 77);
    EXPECT_STREQ(area_.ReadEditTextValue(93), "bye");

    // An offset off its record, of another kind or outside the area reads 0.
    for (int32_t offset : {0, 13, 39 - 1, 134 + 1, -1, 2048, 2047, 0x7FFFFFFF}) {
        EXPECT_EQ(area_.ReadSpinButtonValue(offset), 0) << offset;
        EXPECT_EQ(area_.ReadEditTextValue(offset), nullptr) << offset;
    }
    EXPECT_EQ(area_.ReadSpinButtonValue(93), 0);
    for (int32_t offset : {93, 134, 0}) {
        EXPECT_EQ(area_.ReadRadioButtonValue(offset), 0) << offset;
        EXPECT_EQ(area_.ReadCheckBoxValue(offset), 0) << offset;
        EXPECT_EQ(area_.ReadItemTextValue(offset), 0) << offset;
    }
    // The selection kinds share their layout: any selection reader reads any
    // of them (the check box's 0xFF as unsigned, the others as signed).
    EXPECT_EQ(area_.ReadCheckBoxValue(12), 1);
    EXPECT_EQ(area_.ReadRadioButtonValue(39), -1);
    EXPECT_EQ(area_.ReadItemTextValue(39), -1);
    EXPECT_EQ(area_.ReadRadioButtonValue(66), 1);
}

TEST_F(ParamArea, AStrayTextPointerIsNotFollowed) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.AddEditTextRecord(4, "hello", "E", 0, 0));  // 12, text at 44
    const struct {
        uint32_t pointer;
        bool valid;
    } cases[] = {
        {plat::low_addr(base_ + 44), true},
        {plat::low_addr(base_ + 46), true},   // inside the area and terminated
        {plat::low_addr(base_) - 1, false},
        {plat::low_addr(base_ + 2048), false},
        {0, false},
        {0x10, false},
    };
    for (const auto& c : cases) {
        std::memcpy(base_ + 12 + 24, &c.pointer, 4);
        const char* text = area_.ReadEditTextValue(12);
        EXPECT_EQ(text != nullptr, c.valid) << std::hex << c.pointer;
    }
    // A text that runs to the end of the area without a NUL.
    const uint32_t last = plat::low_addr(base_ + 2047);
    std::memset(base_ + 2040, 'x', 8);
    std::memcpy(base_ + 12 + 24, &last, 4);
    EXPECT_EQ(area_.ReadEditTextValue(12), nullptr);
}

TEST_F(ParamArea, ReadersWaitForTheNamedMutex) {
    ASSERT_TRUE(area_.BeginTestParameters(1));
    ASSERT_TRUE(area_.AddSpinButtonRecord(5, 0, 1, 99, 5, 10, 10, "S", 0));
    // Another holder of the same name (the front end) keeps the reader out
    // until it lets go.
    std::atomic<int32_t> seen{-1};
    const plat::Handle other = plat::open_mutex(kParameterMutexName);
    ASSERT_NE(other, 0u);
    ASSERT_EQ(plat::wait_for(other, plat::kInfinite), plat::kWaitObject0);
    const plat::Handle reader = plat::create_thread([&] {
        seen = area_.ReadSpinButtonValue(12);
        return 0u;
    }, false);
    ASSERT_NE(reader, 0u);
    while (plat::blocked_waiters() == 0) std::this_thread::yield();
    EXPECT_EQ(seen.load(), -1);
    const int32_t value = 42;
    std::memcpy(base_ + 12 + 36, &value, 4);
    ASSERT_TRUE(plat::release_mutex(other));
    EXPECT_EQ(plat::wait_for(reader, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(seen.load(), 42);
    plat::close_handle(reader);
    plat::close_handle(other);
}
