/*
 * Checks that control bits 0 to 3 read back as 0 and as 1. Execute gives up early on a port whose
 * control reads do not come from the hardware, then makes a trial pass that only decides whether
 * the nothing-attached box is shown. The configuration register is narrowed after that, and the
 * repeats that follow give the result.
 */
#include "par_ctrl_reg.h"

#include "zvx_util.h"

namespace {

struct ConfigPair {
    uint16_t index, data;
    uint8_t id;
};
constexpr ConfigPair kConfigPairs[] = {{0xE0, 0xE1, 0x0A}, {0x2E, 0x2F, 0x0E}};
constexpr uint8_t kEnterKey = 0x55, kExitKey = 0xAA, kIdRegister = 0x20, kModeRegister = 0x25;

}  // namespace

bool ParallelCtrlRegTest::CreateTestRecord() {
    return CreateRecord({}, false, {.interactive = true, .multiTaskMask = 16});
}

// The key is stored before the bit is tested, so a false return leaves the key of the failing bit:
// bit 3 gives 16 + 3 = 19.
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
        // Without the testing interface bit 2 is left out, and key 18 cannot come up.
        if (bit == 2 && !GetTestingInterface()) continue;
        if (!CheckControlBit(bit, key3)) return false;
    }
    return true;
}

void ParallelCtrlRegTest::NarrowConfigRegister() {
    for (const ConfigPair& p : kConfigPairs) {
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kEnterKey);
        BoardOut(p.index, kIdRegister);
        if (BoardIn(p.data) == p.id) {
            BoardOut(p.index, kModeRegister);
            saved_ = BoardIn(p.data);
            // A register holding 0xB7 is written as 0x07, while saved_ keeps the whole byte for
            // the restore.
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
        if (!CheckControlLines(&key3)) ShowNothingAttachedBox();
        NarrowConfigRegister();
        // Drops the key a failed trial pass may have left.
        key3 = 0;
        const int32_t result = RunRepeats([&] { return CheckControlLines(&key3); });
        Port().SetControl(static_cast<uint8_t>(GetParallelDevice()->GetControlValue() & kControlRestoreMask));
        RestoreConfigRegister();
        // Cleared so that a later run restores only what it has narrowed itself.
        savedFlag_ = false;
        ReportResult(result, kParErrorFamily, kKeyCtrlReg, key3);
    });
}
