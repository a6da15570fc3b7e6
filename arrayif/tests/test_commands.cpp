// The command family as it leaves the library: the command block each slot
// fills (code, unit, parameter, length, direction) and the drive report of
// command 92h.
#include <array>
#include <functional>
#include <vector>

#include "array_machine.h"

namespace {

using namespace arraytest;

using ArrayCommands = ArrayMachine;

// Checks what the command entries put into the library's shared command block and how its drive
// data is decoded. Most tests start the simulated machine, get a controller handle by discovery,
// call a slot and then read the block this function returns. The next command reuses the block, so
// a test has to look at it before sending another. The status and drive-report tests call the
// decoding functions directly on bytes they prepare, with no machine started.
const KrabCommandBlock& block() { return *buffers().block; }

TEST_F(ArrayCommands, EachSlotSendsItsCodeParameterAndLength) {
    ASSERT_TRUE(start());
    const uint16_t h = eisa_controller();
    // Large enough for the longest transfer in the table, the 8792 bytes of slot 79.
    std::vector<uint8_t> b(9216, 0);
    // Expected block fields for one call. Some arguments are deliberately too wide: drive 0x101
    // must arrive as unit 1, and 0x1FF in slot 46 as parameter 0xFF.
    struct Case {
        const char* slot;
        std::function<int32_t()> call;
        uint8_t code, unit;
        uint32_t parameter, length;
    };
    void* p = b.data();
    const Case cases[] = {
        {"7", [&] { return slots::IdentifyLogicalDrive(h, 1, p); }, 0x10, 1, 0, 94},
        {"9", [&] { return slots::GetLogicalDriveStatus(h, 0x101, p); }, 0x12, 1, 0, 988},
        {"10 bus 1 target 3", [&] { return slots::IdentifyPhysicalDrive(h, 1, 3, p); }, 0x15, 0, 10u << 24, 116},
        {"10 bus 1 target 8", [&] { return slots::IdentifyPhysicalDrive(h, 1, 8, p); }, 0x15, 0, 24u << 24 | 0x80000000u, 116},
        {"22", [&] { return slots::CommandD0(h, p); }, 0xD0, 0, 1, 512},
        {"24 in", [&] { return slots::CommandA0(h, 1, 2, 3, p); }, 0xA0, 0, 0x01020300, 212},
        {"28 in", [&] { return slots::CommandA4(h, 5, 0, p); }, 0xA4, 0, 0x05000000, 86},
        {"46", [&] { return slots::Command65(h, 0x1FF, p); }, 0x65, 0, 0xFF, 316},
        {"48", [&] { return slots::CommandA6(h, 2, 3, p); }, 0xA6, 0, 0x02000300, 408},
        {"59 with -5 and flag 1", [&] { return slots::CommandD4(h, uint32_t(-5), 1, p); }, 0xD4, 0, 0xFFFFFFFF, 4},
        {"59 with 5", [&] { return slots::CommandD4(h, 5, 0, p); }, 0xD4, 0, 5, 4},
        {"69", [&] { return slots::CommandD5(h, 0x12345678); }, 0xD5, 0, 0x12345678, 0},
        {"79 not kind 4", [&] { return slots::CommandA8(h, 1, 1, p); }, 0xA8, 0, 0x300, 8792},
        {"83", [&] { return slots::IdentifyPhysicalDriveByIndex(h, 1, p); }, 0x15, 0, 1u << 24, 116},
        {"87", [&] { return slots::GetDriveInfo92(h, 2, nullptr, nullptr); }, 0x92, 0, 2u << 24, 802},
        {"89 mode 1", [&] { return slots::Command98(h, 1); }, 0x99, 0, 0, 0},
        {"89 mode 2", [&] { return slots::Command98(h, 2); }, 0x00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The call has to come first in the loop, because the checks after it read the block that
        // call filled.
        EXPECT_EQ(c.call(), kDone) << "slot " << c.slot;
        EXPECT_EQ(+block().command, c.code) << "slot " << c.slot;
        EXPECT_EQ(+block().unit, c.unit) << "slot " << c.slot;
        EXPECT_EQ(+block().parameter, c.parameter) << "slot " << c.slot;
        EXPECT_EQ(+block().dataLength, c.length) << "slot " << c.slot;
        EXPECT_EQ(+block().one, 1) << "slot " << c.slot;
        EXPECT_EQ(+block().route, 0x7F) << "slot " << c.slot;  // the EISA mailbox's
    }
}

TEST_F(ArrayCommands, SlotsForFibreChannelArraysAloneRefuseOthers) {
    ASSERT_TRUE(start());
    const uint16_t h = eisa_controller();
    uint8_t b[16] = {};
    EXPECT_EQ(slots::CommandD2(h, 1, 2, 16, b), kFailed);
    EXPECT_EQ(slots::CommandD3(h), kFailed);
    // No command was counted, so both calls were refused before anything reached the controller.
    EXPECT_EQ(model(0).commands(), 0u);
}

TEST_F(ArrayCommands, ThePassThroughFillsTheBlocksCommandArea) {
    ASSERT_TRUE(start());
    const uint16_t h = port_controller();
    // Each byte equals its index, so a byte found in the block tells which command byte it was.
    // Fourteen are given to go past the limit of twelve.
    const uint8_t cdb[14] = {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_EQ(slots::ScsiPassThroughEx(h, 0, 0, cdb, 14, nullptr, 0, 0, 0x5A, nullptr), kDone);
    const auto* raw = reinterpret_cast<const uint8_t*>(&block());
    EXPECT_EQ(+block().command, 0x90);
    EXPECT_EQ(+block().header, 0x0011);  // the PCI exchanges'
    EXPECT_EQ(raw[24], 0);              // target
    EXPECT_EQ(raw[27], 5);
    EXPECT_EQ(raw[31], 0x5A);
    // The length byte keeps the caller's 14 even though fewer command bytes are copied.
    EXPECT_EQ(raw[37], 14);
    // Command byte 11 is the last one copied; bytes 12 and 13 are dropped.
    EXPECT_EQ(raw[65], 11);  // twelve command bytes at most
}

TEST_F(ArrayCommands, ThePassThroughStatusRecordComesFromTheBlock) {
    KrabCommandBlock b{};
    auto* raw = reinterpret_cast<uint8_t*>(&b);
    // Each byte holds its own offset, so the expected values read as source offsets: 35 and 36,
    // then 38 to 45, with 37, the command length, left out.
    for (int i = 0; i < 66; ++i) raw[i] = uint8_t(i);
    uint8_t record[10];
    pass_through_status(b, record);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 10), (std::vector<uint8_t>{35, 36, 38, 39, 40, 41, 42, 43, 44, 45}));
}

// Sections are judged in order and the first that does not pass decides the state. In the fifth
// case section one passes with byte 3 at 3 and byte 9 at 1, but section two has byte 9 at 0, so
// the state is 1.
TEST_F(ArrayCommands, TheDriveReportsStateComesFromTheFirstFailingSection) {
    struct Section {
        uint8_t b0, b1, b3, b9;
    };
    struct Case {
        Section s[3];
        int32_t state;
    };
    // A section that passes, used to fill the places a case does not test.
    const Section good{0x12, 0, 0, 0};
    const Case cases[] = {
        {{good, good, good}, 0},
        {{{0x22, 2, 6, 0}, good, {0x00, 2, 0, 0}}, 0},
        {{good, {0x12, 1, 0, 0}, good}, 2},
        {{good, good, {0x12, 2, 2, 0}}, 1},
        {{{0x12, 2, 3, 1}, {0x12, 2, 3, 0}, good}, 1},   // 3 passes only with byte 9 at 1
        {{{0x12, 2, 3, 1}, good, good}, 0},
        {{good, {0x12, 2, 5, 0}, good}, 3},
        {{good, {0x12, 2, 7, 0}, good}, 2},
        {{{0x05, 0, 0, 0}, good, good}, 2},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        std::vector<uint8_t> d(802, 0);
        // The three sections start 266 bytes apart, and the bytes set below are offsets from each
        // start.
        const uint32_t at[3] = {4, 270, 536};
        for (int i = 0; i < 3; ++i) {
            d[at[i]] = cases[n].s[i].b0;
            d[at[i] + 1] = cases[n].s[i].b1;
            d[at[i] + 3] = cases[n].s[i].b3;
            d[at[i] + 9] = cases[n].s[i].b9;
        }
        int32_t state = -1;
        // The report pointer may be null when just the state is wanted; the next test leaves out
        // the state instead.
        digest_drive_info(d.data(), nullptr, &state);
        EXPECT_EQ(state, cases[n].state) << "case " << n;
    }
}

TEST_F(ArrayCommands, TheDriveReportTakesItsFieldsFromTheData) {
    std::vector<uint8_t> d(802);
    // Byte values repeat every 256 offsets, so a field taken from offset 554 is expected as 42 and
    // one from 284 as 28.
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i);
    d[14] = 0xFF;
    uint8_t report[kDriveReportSize] = {};
    digest_drive_info(d.data(), report, nullptr);
    // Byte 14 was set to 0xFF, so 0x7F shows that its top bit is dropped on the way into the
    // report.
    EXPECT_EQ(report[0], 0x7F);
    EXPECT_EQ(report[1], 22);
    EXPECT_EQ(report[9], 30);
    // Offset 554 is byte 18 of the third section, just as offset 22, the source of report byte 1,
    // is byte 18 of the first.
    EXPECT_EQ(report[25], uint8_t(554));
    EXPECT_EQ(report[33], uint8_t(562));
    EXPECT_EQ(report[49], uint8_t(284));
    EXPECT_EQ(report[112], uint8_t(347));
}

}  // namespace
