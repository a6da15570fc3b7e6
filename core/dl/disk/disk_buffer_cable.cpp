/*
 * Tests the path to the drive's buffer with two passes, the second with the words swapped so that
 * the bits flip. CreateTestRecord builds the pattern control, and Execute reads it, runs both
 * passes before judging, and reports through messages. A stop request is looked at after the
 * passes and matters just when both matched.
 */
#include "disk_buffer_cable.h"

namespace {

enum : uint32_t {
    kStrCheckingBuffer = 2037,
    kStrBufferPatternTitle = 2211,
    kStrBuffersDifferent = 2511,
    kKeyBufferPattern = 7212,
};

}  // namespace

DiskBufferCableTest::~DiskBufferCableTest() {
    delete block_;
    delete pattern_;
}

bool DiskBufferCableTest::CreateTestRecord() {
    DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    pattern_ = new ZVXSpinButton(GetLibrary(), kKeyBufferPattern);
    if (!block_ || !pattern_) return false;
    bool ok = block_->Begin(GetTestId());
    // The call stands before "&& ok" so that it runs even after a failed Begin, and End below
    // likewise; the record is closed either way.
    ok = pattern_->Add(kStrBufferPatternTitle, 0, 1, 0xFFFF, 0xAAAA, 0xAAAA, 16, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    // The record's controls start at the pattern's own record.
    RegisterRecord({.categoryMask = kStorageCategory, .userLevels = ZVX_UL_ALL, .remote = true, .multiThread = false,
                    .parameterOffset = pattern_->GetOffset()});
    return ok;
}

bool DiskBufferCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // Without a control the default pattern is used.
        const uint16_t pattern = static_cast<uint16_t>(pattern_ ? pattern_->GetValue() : 0xAAAA);
        const uint16_t inverse = static_cast<uint16_t>(~pattern);
        PostStatusLineId(kStrCheckingBuffer, kDLAllLevels, false);
        ReportProgress(50, 0, 100);
        bool same[2] = {false, false};
        const uint16_t first[2] = {pattern, inverse};
        for (int pass = 0; pass < 2; ++pass) {
            uint16_t out[256], back[256];
            // With 0xAAAA the first pass writes AAAA 5555 and so on, the second 5555 AAAA. 256
            // words make the 512 bytes of one transfer.
            FillAlternating(out, first[pass], first[1 - pass], 256);
            ClearBuffer(back, 256);
            // A buffer the drive cannot write and read back is no match.
            same[pass] = disk_->DoWriteReadBuffer(reinterpret_cast<const uint8_t*>(out),
                                                  reinterpret_cast<uint8_t*>(back)) &&
                         CompareBuffers(out, back, 256);
            ReportProgress(pass == 0 ? 75 : 100, 0, 100);
        }
        const bool terminated = CheckTerminate() != 0;
        if (same[0] && same[1]) {
            // A stopped test is aborted, never passed.
            if (terminated) PostTestAborted();
            else ReportPassed();
        } else {
            PostStatusTtyId(kStrBuffersDifferent, kDLAllLevels);
            PostStatusLineId(kStrBuffersDifferent, kDLAllLevels, true);
            ReportPlainError(0, disk_->GetDeviceType(), kDiskKeyMedia, 10);
        }
    }
    FreeMessageArea();
    // The return value does not carry the verdict: a mismatch also ends here with true.
    return true;
}
