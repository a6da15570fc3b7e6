/*
 * Runs the drive's built-in self-tests, checks the drive's failure log, tests the drive's buffer
 * with bit patterns, and starts selective spans through an external library. QSTTest holds the
 * body of the qualification: two self-tests polled through the SMART page, then a verify walk,
 * with the outcomes added into one code. DiskQSTTest wraps it with the record, the range and the
 * walk it needs. The log check and the buffer test stand alone, and LogSelectiveSpans is a free
 * function that returns a code and leaves reporting to its caller.
 */
#include "disk_selftest_tests.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "disk_ids.h"
#include "disk_text.h"
#include "dl_library.h"
#include "dl_records.h"
#include "platform/modules.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    kStrCheckingBuffer = 2037,
    kStrQuickCompletion = 2057,
    kStrComprehensiveCompletion = 2058,
    kStrTrackLine = 2024,
    kStrBufferPatternTitle = 2211,
    kStrBuffersDifferent = 2511,
    kStrSmartPageUnreadable = 2531,
    kStrTakesLonger = 2542,
    kKeyBufferPattern = 7212,
    kKeyMaxRetries = 8000,
    kStrTestRetriesTitle = 8001,
    kStrFactoryOnly = 8013,
};

constexpr int32_t kDetailLevel = 64;
constexpr uint16_t kSelfTestGroup = 37;
// In the ATA self-test command this subcommand stops a self-test that is running in the drive.
constexpr uint8_t kSelfTestAbort = 127;
constexpr uint32_t kMultitaskStorage = 16;
// CheckLogHistory gives this value when there is no library to read the log with; DPSLOGTest turns
// it into an error, not a pass.
constexpr int kLogLibraryMissing = 20;

}  // namespace

// --- qualification ------------------------------------------------------------------

uint32_t QSTTest::PollWait(uint8_t minutes) { return std::clamp<uint32_t>(minutes * 60u / 20u, 1, 30); }

// Sleeps in slices of at most 5 seconds so that a stop is noticed soon: 12 seconds become 5, 5 and
// 2. Returns true when the test should stop; with 0 seconds it just asks for a stop.
bool QSTTest::Wait(uint32_t seconds) {
    for (uint32_t waited = 0; waited < seconds; waited += 5) {
        if (Sleep(std::min<uint32_t>(5, seconds - waited) * 1000) || CheckTerminate()) return true;
    }
    return CheckTerminate() != 0;
}

// The page must hold a valid SMART read on entry, because the polling time comes from it. Each
// poll overwrites it, so the caller finds the latest status in it afterwards.
QSTTest::Stage QSTTest::RunSelfTest(uint8_t kind, uint8_t* page) {
    DiskDevice* d = disk_;
    // Bytes 372 and 373 of the SMART data are the drive's recommended polling times in minutes,
    // for the short and the extended self-test.
    const uint8_t minutes = page[kind == 1 ? 372 : 373];
    // The wait is a twentieth of the drive's time, held between 1 and 30 seconds: 2 minutes give 6
    // seconds, 10 minutes or more give 30, and 0 gives 1, which also keeps the division below from
    // being by zero.
    const uint32_t wait = PollWait(minutes);
    bool unusable = false;
    // The drive's own time and half as much again; then the test is
    // stopped and counts as failed.
    const uint32_t limit = DPSTest::PollLimit(minutes, &unusable) * 60 / wait + 1;
    // A refused start would leave the last test's status to be read.
    if (!d->ExecuteSelfTest(kind)) return Stage::kFailed;
    Sleep(1000);
    const std::string f = disktext::Text(GetLibrary(), kind == 1 ? kStrQuickCompletion : kStrComprehensiveCompletion);
    for (uint32_t polls = 1;; ++polls) {
        const bool stop = Wait(wait);
        // The results of these two verifies are ignored; the status byte read after them decides
        // the stage.
        d->DoVerify(10, 12, 3);
        d->DoVerify(10, 3, 12);
        if (!d->DoReadAttributeBuffer(page)) return Stage::kFailed;
        // The high half of byte 363 is the self-test status and the low half the tenths still to
        // run. 0xF3 means in progress with 30 percent left and is shown as 60; max keeps a low
        // half above 9 from giving a negative figure.
        const uint8_t status = page[363] >> 4;
        const int percent = std::max(0, 90 - (page[363] & 0x0F) * 10);
        PostProgress(percent, kDLAllLevels);
        PostStatusLine(disktext::FormatText(f.c_str(), percent).c_str(), kDLAllLevels, false);
        // The drive runs the self-test on its own, so leaving the loop is not enough: it must be
        // told to stop, or it would go on after the test has ended.
        if (stop || CheckTerminate()) {
            d->ExecuteSelfTest(kSelfTestAbort);
            Sleep(1000);
            return Stage::kAborted;
        }
        // The drive reports 1 for a self-test aborted by the host and 2 for one interrupted by a
        // reset; neither says that the drive is bad.
        if (status == 1 || status == 2) return Stage::kAborted;
        if (status == 0) return Stage::kPassed;
        if (status != 15) return Stage::kFailed;  // 3-7, and a status the drive does not define
        // If PollLimit gives 15 minutes and the wait is 30 seconds, limit is 15 x 60 / 30 + 1 = 31
        // polls.
        if (polls >= limit) {
            d->ExecuteSelfTest(kSelfTestAbort);
            PostStatusTtyId(kStrTakesLonger, kDLAllLevels);
            return Stage::kFailed;
        }
    }
}

// Relies on the caller to have started the test and filled walk_; without a track or head part it
// returns true and reports nothing.
bool QSTTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    const uint8_t dev = d->GetDeviceType();
    if (!walk_.track || !walk_.head) return true;
    uint8_t page[512] = {};
    // An unreadable page gives no polling times and no status to judge.
    if (!d->DoReadAttributeBuffer(page)) {
        ReportPlainError(0, dev, kSelfTestGroup, 3, kStrSmartPageUnreadable);
        return true;
    }
    if (GetTestingInterface()) {
        uint8_t status = 0, sector = 0;
        // Zero means that the log holds a failure, the same reading as in DPSLOGTest. The drive
        // then fails before a self-test is started.
        if (d->CheckLogHistory(&status, &sector) == 0) {
            ReportPlainError(0, dev, kSelfTestGroup, 2);
            return true;
        }
    }
    PostStatusTty("TestType is QUICKTEST", kDetailLevel);
    PostStatusTty("retcode: 1", kDetailLevel);

    // Gathers the failures as separate bits: 1 for the quick self-test, 2 for the comprehensive
    // one, 4 for the verify walk. Quick and verify failing together give 5, reported below as 15.
    uint16_t code = 0;
    bool aborted = false;
    const struct {
        uint8_t kind;
        const char* text;
        uint16_t failure;
    } stages[] = {{1, nullptr, 1}, {2, "TestType is COMPREHENSIVE", 2}};
    for (const auto& s : stages) {
        if (s.text) PostStatusTty(s.text, kDetailLevel);
        // A failed quick test does not keep the comprehensive one from running. An aborted test
        // leaves the loop before its result is logged.
        const Stage r = RunSelfTest(s.kind, page);
        if (r == Stage::kAborted) {
            aborted = true;
            break;
        }
        d->LogTestResult(page, s.kind);
        if (r == Stage::kFailed) code = static_cast<uint16_t>(code + s.failure);
    }

    if (!aborted) {
        const std::string trackLine = disktext::Text(GetLibrary(), kStrTrackLine);
        bool failed = false;
        walk_.Walk(
            walk_.track->First(), false,
            [&](uint32_t t, uint32_t h, uint32_t) {
                // A verify that fails returns false from the callback, which ends the walk, so at
                // most one bad place adds to the code.
                failed = !d->DoVerify(GetVerifySectorCount(), static_cast<int32_t>(t), h);
                return !failed;
            },
            [&](uint32_t done, uint32_t&) {
                PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
                aborted = CheckTerminate();
                if (!aborted) TrackProgress(*walk_.track);
                return !aborted;
            });
        if (failed) code = static_cast<uint16_t>(code + 4);
    }

    // A failure found before a stop is still reported; a stop with none
    // found is aborted, never passed.
    if (code) {
        // The status byte comes from the last SMART read, so after two completed stages it belongs
        // to the comprehensive test even when the quick one failed.
        ReportDpsStatusError(0, dev, kDiskKeyQualification, static_cast<uint16_t>(10 + code), page[363]);
    } else if (aborted) {
        PostTestAborted();
    } else {
        ReportPassed();
    }
    return true;
}

namespace {

// The block is passed by reference so that the new record lands in the caller's member. The range
// offers heads and tracks only, the two parts that the verify walk needs.
bool register_block(DiskBaseTest& test, ZVXTestParametersRecord*& block, DiskRange& range, bool base) {
    block = new ZVXTestParametersRecord(test.GetLibrary());
    if (!block || !range.Create(test.GetLibrary(), DiskRange::kHeadsTracks)) return base;
    bool ok = block->Begin(test.GetTestId());
    ok = range.Write(test) && ok;
    ok = block->End() && ok;
    return test.Register(block, ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG, 0, 1, 0, 0, kMultitaskStorage) && ok;
}

}  // namespace

bool DiskQSTTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return register_block(*this, block_, range_, base);
}

bool DiskQSTTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The walk must be built from the range before QSTTest::Execute, which would otherwise
        // return without testing, and it is cleared once that call is done.
        walk_.Sequential(range_, *this);
        QSTTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

// --- log check ------------------------------------------------------------------------

DPSLOGTest::~DPSLOGTest() {
    delete block_;
    delete retries_;
}

bool DPSLOGTest::CreateTestRecord() {
    const bool base = DiagnosticTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    retries_ = new ZVXSpinButton(GetLibrary(), kKeyMaxRetries);
    if (!block_ || !retries_) return base;
    bool ok = block_->Begin(GetTestId());
    ok = retries_->Add(kStrTestRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    // All user levels except end users and advanced users get the log check.
    const uint32_t levels = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
    return Register(block_, levels, 0, 1, 1, 0, kMultitaskStorage) && ok;
}

bool DPSLOGTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    // The cast gives null for a device that is not a DiskDeviceNT; such a drive takes the same
    // path as a run outside the factory.
    auto* nt = dynamic_cast<DiskDeviceNT*>(disk_);
    const uint8_t dev = disk_->GetDeviceType();
    if (!GetTestingInterface() || !nt) {
        // The log is the factory's: outside it there is nothing to check,
        // which is no pass.
        PostStatusTtyId(kStrFactoryOnly, kDLAllLevels);
        PostStatusLineId(kStrFactoryOnly, kDLAllLevels, true);
        PostTestAborted();
    } else {
        PostProgress(10, kDLAllLevels);
        uint8_t status = 0, sector = 0;
        // Any result but zero means that no failure was found in the log. The second call fetches
        // the code again, to tell a missing library from a log without failures.
        if (nt->CheckLogHistory(&status, &sector) != 0) {
            if (nt->CheckLogHistory(&status, &sector) == kLogLibraryMissing) {
                PostProgress(90, kDLAllLevels);
                ReportPlainError(0, dev, kDiskKeyLogCheck, 3);
            } else {
                ReportPassed();
            }
        } else {
            PostProgress(90, kDLAllLevels);
            // The track and head places of this report carry the logged status and sector number,
            // not a position on the drive.
            ReportChsError(0, dev, kDiskKeyLogCheck, 2, status, sector, 0);
        }
    }
    FreeMessageArea();
    return base;
}

// --- buffer and cable --------------------------------------------------------------------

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
    ok = pattern_->Add(kStrBufferPatternTitle, 0, 1, 0xFFFF, 0xAAAA, 0xAAAA, 16, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    // The record is filled in here and added directly, not through Register as in the other tests
    // of this group.
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kStorageCategory;
    record.UserLevelMask = ZVX_UL_ALL;
    record.QuickTest = 1;
    record.LongTest = 1;
    record.InteractiveTest = 0;
    record.MultiTaskMask = 0;
    record.MultiThreadTest = 0;
    record.RunRemotely = 1;
    // A negative offset is not stored, since the cast would turn it into a huge unsigned number.
    if (pattern_->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(pattern_->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return ok;
}

bool DiskBufferCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const uint16_t pattern = static_cast<uint16_t>(pattern_ ? pattern_->GetValue() : 0xAAAA);
        // The complement is worked out as an int, so the cast is needed to get back to 16 bits:
        // 0xAAAA gives 0x5555.
        const uint16_t inverse = static_cast<uint16_t>(~pattern);
        PostStatusLineId(kStrCheckingBuffer, kDLAllLevels, false);
        ReportProgress(50, 0, 100);
        bool same[2] = {false, false};
        const uint16_t first[2] = {pattern, inverse};
        for (int pass = 0; pass < 2; ++pass) {
            uint16_t out[256], back[256];
            // The second pass swaps the two words, so each position in the buffer is tested with
            // both the pattern and its inverse. 256 words make 512 bytes.
            FillAlternating(out, first[pass], first[1 - pass], 256);
            ClearBuffer(back, 256);
            // A buffer the drive cannot write and read back is no match.
            same[pass] = disk_->DoWriteReadBuffer(reinterpret_cast<const uint8_t*>(out),
                                                  reinterpret_cast<uint8_t*>(back)) &&
                         CompareBuffers(out, back, 256);
            ReportProgress(pass == 0 ? 75 : 100, 0, 100);
        }
        // The stop is read after both passes. A mismatch outranks it and is reported even when the
        // test was stopped.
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
    return true;
}

// --- the self-test library's selective spans ---------------------------------------------

namespace {

using SpanVoidFn = void (*)();
using SpanDriveFn = void (*)(int);
using SpanLogFn = uint8_t (*)(int);

}  // namespace

// Returns 0 when the log call succeeds, 6 when the library does not load, 7 when a function is
// absent or no span was chosen, and 10 when the log call gives 0.
uint16_t LogSelectiveSpans(int driveIndex, bool tenG, bool twentyG, uint32_t spanGb) {
    const plat::Instance lib = plat::module_load("DPSDLL.DLL");
    if (!lib) return 6;
    const auto create = reinterpret_cast<SpanVoidFn>(plat::module_symbol(lib, "CreateDPSTest"));
    const auto drive = reinterpret_cast<SpanDriveFn>(plat::module_symbol(lib, "SetTestDriveNum"));
    const auto ten = reinterpret_cast<SpanVoidFn>(plat::module_symbol(lib, "TestFirstLastTenG"));
    const auto twenty = reinterpret_cast<SpanVoidFn>(plat::module_symbol(lib, "TestFirstLastTwentyG"));
    const auto span = reinterpret_cast<SpanDriveFn>(plat::module_symbol(lib, "SetTestSpan"));
    const auto log = reinterpret_cast<SpanLogFn>(plat::module_symbol(lib, "LaunchLoggingSector"));
    const auto end = reinterpret_cast<SpanVoidFn>(plat::module_symbol(lib, "DeleteDPSTest"));
    uint16_t code = 0;
    // All seven functions are required, even those for a span that was not chosen, so an
    // incomplete library is turned away before create is called.
    if (!create || !drive || !ten || !twenty || !span || !log || !end || (!tenG && !twentyG && spanGb == 0)) {
        code = 7;
    } else {
        create();
        drive(driveIndex);
        // One span is set per call: tenG goes before twentyG, and spanGb counts when both are
        // false.
        if (tenG) ten();
        else if (twentyG) twenty();
        else span(static_cast<int>(spanGb));
        if (log(9) == 0) code = 10;
        // The library's test object must be deleted while the library is still loaded, so this
        // comes before module_free, also after a failed log call.
        end();
    }
    plat::module_free(lib);
    return code;
}
