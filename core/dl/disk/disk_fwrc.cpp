/*
 * Writes a 300,000-byte file of known words, syncs it, reads it back and compares the two copies.
 * Execute first builds the file name from the drive number and the second spin control, and goes
 * on only if the platform confirms that the path lies on the drive under test. A mismatch is
 * reported at once with both words; otherwise a stop request, then a failed step, then a pass
 * decides the verdict.
 */
#include "disk_fwrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "block_random.h"
#include "disk_text.h"
#include "platform/clock.h"
#include "platform/disk_port.h"
#include "platform/paths.h"

namespace {

enum : uint32_t {
    kStrFwrcFailed = 8052,
    kStrDriveNumTitle = 8069,
    kStrNotOnDrive = 8096,
    kKeyDriveNum = 8095,
};

constexpr uint16_t kFileGroup = 38;

// Words with most bits set; written and compared alike.
constexpr uint32_t kPattern[32] = {
    0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFB, 0xFFFFFFF7, 0xFFFFFFEF, 0xFFFFFFDF, 0xFFFFFFBF, 0xFFFFFF7F,
    0xFFFFFEFF, 0xFFFFFDFF, 0xFFFFFBFF, 0xFFFFF7FF, 0xFFFFEFFF, 0xFFFFDFFF, 0xFFFFBFFF, 0xFFFF7FFF,
    0xFFFEFFFF, 0xFFFDFFFF, 0xFFFBFFFF, 0xFFF7FFFF, 0xFFEFFFFF, 0xFFDFFFFF, 0xFFBFFFFF, 0xFF7FFFFF,
    0xFEFFFFFF, 0xFDFFFFFF, 0xFBFFFFFF, 0xF7FFFFFF, 0xEFFFFFFF, 0xDFFFFFFF, 0xBFFFFFFF, 0x7FFFFFFF,
};
constexpr uint32_t kBlockWords = 100, kBlocks = 750;
// 100 words by 750 blocks by 4 bytes make 300,000.
static_assert(kBlockWords * kBlocks * 4 == FWRCTest::kFileBytes);

// The device name of the drive's medium for the mount-table check.
std::string drive_device_name(const DiskDevice* d) {
    if (d->GetDriveNumber() == 0) return "A:";
    if (d->GetDriveNumber() == 1) return "B:";
    if (const auto* nt = dynamic_cast<const DiskDeviceNT*>(d)) return "PhysicalDrive" + std::to_string(nt->PhysicalDriveNumber());
    return "";
}

}  // namespace

FWRCTest::FWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device)
    : DiskBaseTest(nameId, keywordId, testId, device) {
    SetErrorGroup(kFileGroup);
}

FWRCTest::~FWRCTest() {
    // The pointers are null if CreateTestRecord never ran, which delete accepts.
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool FWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    spins_[0] = new ZVXSpinButton(GetLibrary(), kKeyDriveMaxRetries);
    spins_[1] = new ZVXSpinButton(GetLibrary(), kKeyDriveNum);
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrDriveRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrDriveNumTitle, 0, 0, 10, 0, 0, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

// Drive numbers 0 and 1 have fixed letters and ignore driveNum. For others driveNum counts from C:
// 0 gives c's letter, 2 gives "E:\test.log".
std::string FWRCTest::FileName(uint8_t driveNumber, int32_t driveNum) {
    if (driveNumber == 0) return "a:\\test.log";
    if (driveNumber == 1) return "b:\\test.log";
    return std::string(1, static_cast<char>('C' + (driveNum & 0x3F))) + ":\\test.log";
}

bool FWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    const uint8_t type = disk_->GetDeviceType();
    // Before CreateTestRecord there is no spin control, and the letter falls back to C.
    const std::string name = FileName(disk_->GetDriveNumber(), spins_[1] ? spins_[1]->GetValue() : 0);
    const std::string path = plat::map_path(name);
    // Only a file system on the tested drive is written; anything else
    // would test another drive, or write where nobody asked.
    if (!plat::drive_holds_path(drive_device_name(disk_), path)) {
        const std::string why = disktext::Text(GetLibrary(), kStrNotOnDrive) + " (" + name + ")";
        PostStatusBoth(why);
        PostTestAborted();
        FreeMessageArea();
        return base;
    }
    std::vector<uint32_t> written(kBlockWords * kBlocks), back(kBlockWords * kBlocks);
    bool failed = false;
    // An existing file is not truncated; its first 300,000 bytes are overwritten, and only those
    // are read back.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        for (uint32_t b = 0; b < kBlocks; ++b)
            for (uint32_t i = 0; i < kBlockWords; ++i) {
                blockiter::SeedRandomFromClock();
                const uint32_t r = static_cast<uint32_t>(blockiter::Random15());
                // Flips one random bit of the pattern word: for i = 0 and bit 4, 0xFFFFFFFE
                // becomes 0xFFFFFFEE, and for bit 0 it becomes 0xFFFFFFFF. The words are kept in
                // written, so the comparison does not depend on repeating the random sequence.
                written[b * kBlockWords + i] = (1u << (r & 31)) ^ kPattern[i % 32];
            }
        // A full file system takes less than the whole file.
        failed = ::write(fd, written.data(), kFileBytes) != static_cast<ssize_t>(kFileBytes) || ::fsync(fd) != 0;
        ::close(fd);
    } else {
        failed = true;
    }
    // Asked once, between writing and reading. A stop skips the read and takes precedence over a
    // write failure in the verdict below.
    const bool stopped = CheckTerminate() != 0;
    if (!failed && !stopped) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        plat::clock().sleep(5);
        // Stays -1 when the file cannot be reopened, so that case fails together with a short
        // read.
        ssize_t got = -1;
        if (in >= 0) {
            got = ::pread(in, back.data(), kFileBytes, 0);
            ::close(in);
        }
        if (got != static_cast<ssize_t>(kFileBytes)) {
            failed = true;
        } else {
            for (uint32_t w = 0; w < kBlockWords * kBlocks; ++w) {
                if (written[w] == back[w]) continue;
                PostStatusBoth(disktext::Text(GetLibrary(), kStrFwrcFailed));
                // The first differing word ends the test, and the error carries the written and
                // the read value. This path returns early, so it must free the message area itself
                // and does not reach the verdict below.
                ReportChsError(0, type, kFileGroup, 2, static_cast<int32_t>(written[w]), static_cast<int32_t>(back[w]),
                               0);
                FreeMessageArea();
                return base;
            }
        }
    }
    if (stopped) PostTestAborted();
    else if (failed) ReportPlainError(0, type, kFileGroup, 0);
    else ReportPassed();
    FreeMessageArea();
    return base;
}
