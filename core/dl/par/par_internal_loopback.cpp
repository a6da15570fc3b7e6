/*
 * Repeats a pass that checks the control latch, if the testing interface is on, and then the data
 * latch with four patterns. A control latch that fails gets a second try after the
 * nothing-attached box, and a second failure skips the patterns. A failure of either latch is
 * reported under kErrDataCompare.
 */
#include "par_internal_loopback.h"

#include "zvx_util.h"

namespace {

// The last two patterns put the halves of the byte at opposite levels, which shows a short between
// them that 0x00 and 0xFF would miss.
constexpr uint8_t kLatchPatterns[] = {0x00, 0xFF, 0xF0, 0x0F};
constexpr uint32_t kLatchWaitMs = 100;

}  // namespace

bool ParallelInternalLoopbackTest::CreateTestRecord() {
    return CreateRecord({}, false, {.remote = true});
}

bool ParallelInternalLoopbackTest::CheckControlLatch() {
    const LptAccess port = Port();
    const uint8_t saved = port.Control();
    bool ok = true;
    port.SetControl(0x00);
    Sleep(kLatchWaitMs);
    uint8_t v = port.Control();
    if (v != 0) {
        PostExpected(IDS_EXPECTED_00, v);
        // The check goes on after a mismatch, so both levels are tried and the saved control byte
        // is written back.
        ok = false;
    }
    port.SetControl(0xFF);
    Sleep(kLatchWaitMs);
    v = port.Control();
    // Bits 6 and 7 must read 0 although 0xFF was written.
    if (v != 0x3F) {
        PostExpected(IDS_EXPECTED_3F, v);
        ok = false;
    }
    port.SetControl(saved);
    return ok;
}

bool ParallelInternalLoopbackTest::CheckDataLatch(uint8_t pattern) {
    const LptAccess port = Port();
    const uint8_t saved = BoardIn(kBoardLatch);
    BoardOut(kBoardLatch, 0x80);
    (void)port.Data();
    port.SetData(pattern);
    Sleep(kLatchWaitMs);
    const bool ok = port.Data() == pattern;
    // The result is already in ok, so the board latch is given back on a mismatch too.
    BoardOut(kBoardLatch, saved);
    return ok;
}

bool ParallelInternalLoopbackTest::RunPass() {
    bool ok = true;
    if (GetTestingInterface()) {
        ok = CheckControlLatch();
        if (!ok) {
            ShowNothingAttachedBox();
            ok = CheckControlLatch();
        }
    }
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
        ReportResult(result, kParErrorFamily, kKeyIntLoopback, kErrDataCompare);
    });
}
