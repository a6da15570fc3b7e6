/*
 * Tests the port's own registers by writing values and reading them back: the control register,
 * the data register and, as the internal loop-back, both latches with longer waits. Each Execute
 * passes its body to RunOnPort, repeats the checks through RunRepeats, puts registers back from
 * the values the device holds, and then reports. Control checks that fail at first bring up the
 * box asking for nothing to be attached, because a connected device can pull the lines.
 */
#include "reg_tests.h"

#include <cstdio>

#include "zvx_util.h"

namespace {

// An index and data port pair of a configuration chip, with the id the chip must give before its
// registers are changed.
struct ConfigPair {
    uint16_t index, data;
    uint8_t id;
};
constexpr ConfigPair kConfigPairs[] = {{0xE0, 0xE1, 0x0A}, {0x2E, 0x2F, 0x0E}};
constexpr uint8_t kEnterKey = 0x55, kExitKey = 0xAA, kIdRegister = 0x20, kModeRegister = 0x25;
constexpr uint8_t kLatchPatterns[] = {0x00, 0xFF, 0xF0, 0x0F};
constexpr uint32_t kLatchWaitMs = 100;


void PostExpected(ParallelTest& test, uint32_t id, uint8_t actual) {
    char text[kParTextSize], line[kParTextSize + 8];
    test.LoadText(id, text);
    std::snprintf(line, sizeof line, "%s0x%X", text, actual);
    test.PostStatusTty(line, kParAllLevels);
}

}  // namespace

// --- control register -------------------------------------------------------

bool ParallelCtrlRegTest::CreateTestRecord() {
    RecordFields f;
    f.quick = 0, f.longTest = 1, f.interactive = 1, f.multitask = 16;
    return CreateRecord({}, false, f);
}

// Requires the bit to read 0 after 0x00 and 1 after 0xFF, so a line stuck at either level fails.
// The key is set before the checks and so names the bit on failure: bit 3 gives 19.
bool ParallelCtrlRegTest::CheckControlBit(int bit, uint16_t* key3) {
    const LptAccess port = Port();
    *key3 = static_cast<uint16_t>(16 + bit);
    port.SetControl(0x00);
    if ((port.Control() >> bit) & 1) return false;
    port.SetControl(0xFF);
    return (port.Control() >> bit) & 1;
}

bool ParallelCtrlRegTest::CheckControlLines(uint16_t* key3) {
    for (int bit = 0; bit < 4; ++bit) {
        // Bit 2 is checked only when the testing interface is on; otherwise a fault on that line
        // goes unreported.
        if (bit == 2 && !GetTestingInterface()) continue;
        if (!CheckControlBit(bit, key3)) return false;
    }
    return true;
}

// Opens each pair with the enter key written twice and reads the id register. Only a chip with the
// expected id has its mode register saved and changed; the exit key is written in either case.
void ParallelCtrlRegTest::NarrowConfigRegister() {
    for (const ConfigPair& p : kConfigPairs) {
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kIdRegister);
        if (BoardIn(p.data) == p.id) {
            BoardOut(p.index, kModeRegister);
            saved_ = BoardIn(p.data);
            // Clears the upper four bits and keeps the lower: 0x9E becomes 0x0E.
            BoardOut(p.data, static_cast<uint8_t>(saved_ & 0x0F));
            savedFlag_ = true;
        }
        BoardOut(p.index, kExitKey);
        BoardOut(p.index, kExitKey);
    }
}

void ParallelCtrlRegTest::RestoreConfigRegister() {
    if (!savedFlag_) return;
    for (const ConfigPair& p : kConfigPairs) {
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kModeRegister);
        BoardOut(p.data, saved_);
        BoardOut(p.index, kExitKey);
        BoardOut(p.index, kExitKey);
    }
}

bool ParallelCtrlRegTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyCtrlReg, true, [&] {
        if (!Port().ControlReadsHardware()) {
            // A copy of what was written would pass any register.
            PostStatusTtyId(IDS_CONTROL_COPY_NOTE, kParAllLevels);
            PostTestAborted();
            return;
        }
        uint16_t key3 = 0;
        // This trial check only decides whether to show the box. Its result is dropped and key3
        // cleared, so the report rests on the repeats alone.
        if (!CheckControlLines(&key3)) ShowNothingAttachedBox();
        NarrowConfigRegister();
        key3 = 0;
        const int32_t result = RunRepeats([&] { return CheckControlLines(&key3); });
        // The value comes from the device object because the checks have overwritten the register
        // with 0x00 and 0xFF.
        Port().SetControl(static_cast<uint8_t>(GetParallelDevice()->GetControlValue() & kControlRestoreMask));
        RestoreConfigRegister();
        savedFlag_ = false;
        ReportResult(result, kParErrorFamily, kKeyCtrlReg, key3);
    });
}

// --- data register ----------------------------------------------------------

bool ParallelDataRegTest::CreateTestRecord() {
    RecordFields f;
    f.quick = 1, f.longTest = 1, f.remote = 1;
    return CreateRecord({}, false, f);
}

// Both levels are tried as for the control bits, with keys from 8 on: bit 3 gives 11. The whole
// byte read is posted on failure, so other bad lines show up too.
bool ParallelDataRegTest::CheckDataBit(int bit, uint16_t* key3) {
    const LptAccess port = Port();
    *key3 = static_cast<uint16_t>(8 + bit);
    port.SetData(0x00);
    uint8_t v = port.Data();
    if ((v >> bit) & 1) {
        PostExpected(*this, IDS_EXPECTED_00, v);
        return false;
    }
    port.SetData(0xFF);
    v = port.Data();
    if ((v >> bit) & 1) return true;
    PostExpected(*this, IDS_EXPECTED_FF, v);
    return false;
}

// Stops at the first bad bit, so key3 names the lowest failing line.
bool ParallelDataRegTest::CheckDataLines(uint16_t* key3) {
    for (int bit = 0; bit < 8; ++bit)
        if (!CheckDataBit(bit, key3)) return false;
    return true;
}

bool ParallelDataRegTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyDataReg, true, [&] {
        const LptAccess port = Port();
        port.SetControl(static_cast<uint8_t>(port.Control() & kControlRestoreMask));
        uint16_t key3 = 0;
        const int32_t result = RunRepeats([&] { return CheckDataLines(&key3); });
        port.SetData(GetParallelDevice()->GetDataValue());
        ReportResult(result, kParErrorFamily, kKeyDataReg, key3);
    });
}

// --- internal loop-back -----------------------------------------------------

bool ParallelInternalLoopbackTest::CreateTestRecord() {
    RecordFields f;
    f.quick = 1, f.longTest = 1, f.remote = 1;
    return CreateRecord({}, false, f);
}

// Goes on to the second value after a failure of the first, so one run can post both readings. The
// register is put back on either outcome.
bool ParallelInternalLoopbackTest::CheckControlLatch() {
    const LptAccess port = Port();
    const uint8_t saved = port.Control();
    bool ok = true;
    port.SetControl(0x00);
    Sleep(kLatchWaitMs);
    uint8_t v = port.Control();
    if (v != 0) {
        PostExpected(*this, IDS_EXPECTED_00, v);
        ok = false;
    }
    port.SetControl(0xFF);
    Sleep(kLatchWaitMs);
    v = port.Control();
    // Six bits are expected to hold: after 0xFF is written the upper two must read 0, so a reading
    // of 0xFF fails as well.
    if (v != 0x3F) {
        PostExpected(*this, IDS_EXPECTED_3F, v);
        ok = false;
    }
    port.SetControl(saved);
    return ok;
}

bool ParallelInternalLoopbackTest::CheckDataLatch(uint8_t pattern) {
    const LptAccess port = Port();
    const uint8_t saved = BoardIn(kBoardLatch);
    // The board latch is set to 0x80 for the comparison and returned to its earlier value whether
    // or not the pattern matches.
    BoardOut(kBoardLatch, 0x80);
    (void)port.Data();
    port.SetData(pattern);
    Sleep(kLatchWaitMs);
    const bool ok = port.Data() == pattern;
    BoardOut(kBoardLatch, saved);
    return ok;
}

bool ParallelInternalLoopbackTest::RunPass() {
    bool ok = true;
    if (GetTestingInterface()) {
        ok = CheckControlLatch();
        if (!ok) {
            ShowNothingAttachedBox();
            // The second try counts instead of the first, so a device unplugged at the box does
            // not fail the pass.
            ok = CheckControlLatch();
        }
    }
    // Skipped entirely when the control latch has failed. The first wrong pattern ends the loop.
    for (uint8_t pattern : kLatchPatterns) {
        if (!ok) break;
        ok = CheckDataLatch(pattern);
    }
    return ok;
}

bool ParallelInternalLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyIntLoopback, true, [&] {
        const LptAccess port = Port();
        port.SetControl(static_cast<uint8_t>(port.Control() & kControlRestoreMask));
        const int32_t result = RunRepeats([&] { return RunPass(); });
        port.SetData(GetParallelDevice()->GetDataValue());
        // All failures share one key here; the posted readings tell a control latch fault from a
        // data latch fault.
        ReportResult(result, kParErrorFamily, kKeyIntLoopback, kErrDataCompare);
    });
}
