/*
 * Checks the plug's five loops first and the shorts second, because the short check reads its
 * levels through those same loops. Both checks walk a table of register values and the status bits
 * they should give. The first mismatch ends the attempt and leaves an error key and a text id,
 * which Execute passes on to the report.
 */
#include "par_external_loopback.h"

namespace {

struct LoopRow {
    bool data;  // the value goes to the data register, else to the control register
    // The values that should make the status bit read 0 and 1, in that order. An inverted loop has
    // the larger value in low: for bit 5, control 0x02 reads 0 and 0x00 reads 1.
    uint8_t low, high;
    int bit;
    uint16_t key3;
};
// The plug's lines: control 3 → Busy, 2 → Ack, 1 → PE, 0 → Select,
// data 0 → Error, at the levels each reads.
constexpr LoopRow kLoops[] = {
    {false, 0x00, 0x08, 7, kErrBusyLine}, {false, 0x00, 0x04, 6, kErrAckLine},
    {false, 0x02, 0x00, 5, kErrPeLine},   {false, 0x01, 0x00, 4, kErrSelectLine},
    {true, 0x00, 0x01, 3, kErrErrorLine},
};

struct ShortCheck {
    int bit;
    int level;
};
struct ShortRow {
    uint16_t key3;
    uint8_t control, data;
    ShortCheck checks[4];
};
// Each pair of rows puts one line at one level and the other four at the opposite level, then
// swaps them. Busy reads inverted in the status register, so the bits can look alike while the
// wires differ: control 0x03 with data 0x00 gives 0 in all five bits, yet Busy is high and the
// others are low.
constexpr ShortRow kShorts[] = {
    {kErrBusyLine, 0x03, 0x00, {{6, 0}, {5, 0}, {4, 0}, {3, 0}}},
    {kErrBusyLine, 0x0C, 0xFF, {{6, 1}, {5, 1}, {4, 1}, {3, 1}}},
    {kErrAckLine, 0x0F, 0x00, {{7, 1}, {5, 0}, {4, 0}, {3, 0}}},
    {kErrAckLine, 0x00, 0xFF, {{7, 0}, {5, 1}, {4, 1}, {3, 1}}},
    {kErrPeLine, 0x09, 0x00, {{6, 0}, {7, 1}, {4, 0}, {3, 0}}},
    {kErrPeLine, 0x06, 0xFF, {{6, 1}, {7, 0}, {4, 1}, {3, 1}}},
    {kErrSelectLine, 0x0A, 0x00, {{6, 0}, {5, 0}, {7, 1}, {3, 0}}},
    {kErrSelectLine, 0x05, 0xFF, {{6, 1}, {5, 1}, {7, 0}, {3, 1}}},
    {kErrErrorLine, 0x0B, 0xFF, {{6, 0}, {5, 0}, {4, 0}, {7, 1}}},
    {kErrErrorLine, 0x04, 0x00, {{6, 1}, {5, 1}, {4, 1}, {7, 0}}},
};

uint16_t ShortText(int bit) {
    switch (bit) {
    case 3: return IDS_SHORT_ERROR;
    case 4: return IDS_SHORT_SELECT;
    case 5: return IDS_SHORT_PE;
    case 6: return IDS_SHORT_ACK;
    default: return IDS_SHORT_BUSY;
    }
}

}  // namespace

bool ParallelLoopback1Test::CreateTestRecord() {
    return CreateRecord({}, true, {.interactive = (GetLibrary()->GetUserLevel() & kParFactoryLevels) == 0});
}

bool ParallelLoopback1Test::CheckLineLoops(uint16_t* key3, uint16_t* textId) {
    const LptAccess port = Port();
    for (const LoopRow& r : kLoops) {
        const uint16_t reg = r.data ? plat::kLptData : plat::kLptControl;
        port.Out(reg, r.low);
        const bool low = !((port.Status() >> r.bit) & 1);
        port.Out(reg, r.high);
        const bool high = (port.Status() >> r.bit) & 1;
        if (low && high) continue;
        *key3 = r.key3;
        *textId = IDS_INVALID_DATA;
        return false;
    }
    return true;
}

// The key names the line under test and the text names the line that did not keep its level: a
// first row failing at bit 6 gives kErrBusyLine with IDS_SHORT_ACK.
bool ParallelLoopback1Test::CheckLineShorts(uint16_t* key3, uint16_t* textId) {
    const LptAccess port = Port();
    for (const ShortRow& r : kShorts)
        for (const ShortCheck& c : r.checks) {
            port.SetControl(r.control);
            port.SetData(r.data);
            if (((port.Status() >> c.bit) & 1) == c.level) continue;
            *key3 = r.key3;
            *textId = ShortText(c.bit);
            return false;
        }
    return true;
}

bool ParallelLoopback1Test::RunLoopback(uint16_t* key3, uint16_t* textId) {
    return CheckLineLoops(key3, textId) && CheckLineShorts(key3, textId);
}

bool ParallelLoopback1Test::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyExtLoopback, true, [&] {
        // Starting values, replaced as soon as a check fails.
        uint16_t key3 = 1, textId = IDS_INVALID_DATA;
        const int32_t result = RunAttempts([&] { return RunLoopback(&key3, &textId) ? 1 : 0; },
                                           AttachPrompt::BeforeLastInteractive, IDS_ATTACH_LOOPBACK, IDS_REMOVE_LOOPBACK);
        Port().SetControl(static_cast<uint8_t>(GetParallelDevice()->GetControlValue() & kControlRestoreMask));
        ReportResultWithText(result, kParErrorFamily, kKeyExtLoopback, key3, textId);
    });
}
