/*
 * Sets up head and track iterators for the inherited verify, which gets no sector iterator from
 * here. In selective mode the ends come from the geometry, and the start track worked out from the
 * size control is handed to the device for the length of the run.
 */
#include "disk_seq_verify.h"

SeqDiskVerifyTest::~SeqDiskVerifyTest() {
    delete block_;
    delete selective_;
    delete testSize_;
}

bool SeqDiskVerifyTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        endHead_ = 60;
        endTrack_ = 100;
    }
    const int32_t gb = static_cast<int32_t>(SavedDriveSize() / 1000);
    block_ = new ZVXTestParametersRecord(GetLibrary());
    selective_ = new ZVXCheckBox(GetLibrary(), kKeySelective);
    testSize_ = new ZVXSpinButton(GetLibrary(), kKeyTestSize);
    if (!block_ || !selective_ || !testSize_ || !range_.Create(GetLibrary(), DiskRange::kHeadsTracks)) return base;
    bool ok = block_->Begin(GetTestId());
    ok = range_.Write(*this) && ok;
    ok = selective_->Add(kStrSelectiveTitle, 0, 0, ZVX_UL_FACTORY_LINE) && ok;
    ok = testSize_->Add(kStrTestSizeTitle, 0, 0, gb, 10, 10, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = ZVX_UL_ALL, .remote = true, .multiTaskMask = kDiskMultitask}) && ok;
}

int32_t SeqDiskVerifyTest::SelectiveStartTrack(int32_t endTrack, int32_t endHead, uint32_t sizeMb) {
    const uint64_t heads = static_cast<uint64_t>(endHead) + 1;
    // A track of 63 sectors of 512 bytes holds 32256 bytes, and 504/15625 is that figure in
    // millions of bytes. End track 1023 and end head 254 give 1024 * 255 * 504 / 15625 = 8422 MB.
    const uint64_t capacity = (static_cast<uint64_t>(endTrack) + 1) * heads * 504 / 15625;
    if (sizeMb == 0) return endTrack;
    if (capacity / 1000 == sizeMb / 1000) return 0;
    // Inverts the capacity formula for the part to be skipped. With 8422 MB, 255 heads and a size
    // of 4000, the remaining 4422 MB come to track 537.
    if (capacity / 1000 > sizeMb / 1000) return static_cast<int32_t>((capacity - sizeMb) * 15625 / 8 / 63 / heads);
    return -1;
}

bool SeqDiskVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const bool selective = selective_ && selective_->IsChecked();
        auto value = [&](unsigned which, int32_t end, int32_t fallback) {
            if (!selective) return range_.Value(which, end, fallback);
            const int i = __builtin_ctz(which);
            return range_.control[i] ? range_.control[i]->GetValue() : fallback;
        };
        int32_t et = value(DiskRange::kEndTrack, endTrack_, endTrack_);
        const int32_t st = value(DiskRange::kStartTrack, endTrack_, startTrack_);
        int32_t eh = value(DiskRange::kEndHead, endHead_, endHead_);
        const int32_t sh = value(DiskRange::kStartHead, endHead_, startHead_);
        if (selective) {
            const uint32_t size = static_cast<uint32_t>(testSize_ ? testSize_->GetValue() : 0) * 1000;
            et = endTrack_;
            eh = endHead_;
            const int32_t first = SelectiveStartTrack(et, eh, size);
            // The control counts in thousands of megabytes. Both 0 and -1 from the calculation
            // mean starting at track 0.
            disk_->SetSelectiveStartTrack(first > 0 ? first : 0);
        }
        walk_.Clear();
        walk_.head = DiskWalk::Seq(sh, eh, range_.Value(DiskRange::kHeadInc, endHead_, 1));
        walk_.track = DiskWalk::Seq(st, et, range_.Value(DiskRange::kTrackInc, endTrack_, 1));
        VerifyTest::Execute(window, recordNumber);
        walk_.Clear();
        // The start track is kept on the device, so it would outlast this run if it were not
        // reset.
        disk_->SetSelectiveStartTrack(0);
    }
    FreeMessageArea();
    return base != 0;
}
