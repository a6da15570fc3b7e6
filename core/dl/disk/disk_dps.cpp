/*
 * Starts a self-test inside the drive and follows it by polling the attribute page until it ends,
 * runs out of time or is stopped. Execute turns the selected item into a type code, and
 * RunSelfTest maps that code to the command the drive gets. Time limits come from the drive's own
 * polling minutes, or from the chosen spans when the self-test library has logged them. Each end
 * of the polling loop is kept as an outcome and reported once, after the loop.
 */
#include "disk_dps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk_text.h"
#include "platform/modules.h"

namespace {

enum : uint32_t {
    kStrTimeout = 2063,
    kStrTestTypeTitle = 2229,
    kStrComprehensiveTitle = 2230,
    kStrQuickTitle = 2231,
    kStrTimerTitle = 2232,
    kStr10GTitle = 2233,
    kStr20GTitle = 2234,
    kStrEnableTitle = 2235,
    kStrTestSpanTitle = 2236,
    kKeyTestType = 7221,
    kKeyLong = 7222,
    kKeyQuickTest = 7223,
    kKeyTimerTest = 7225,
    kKey10G = 7226,
    kKey20G = 7227,
    kKeyEnable = 7228,
    kKeyTestSpan = 7229,
};

// Goes through ExecuteSelfTest like a test type, but ends the self-test already running in the
// drive.
constexpr uint8_t kAbortSelfTest = 127;

// Failure codes of the self-test, first match wins.
enum : uint16_t {
    // Too early and start failed share code 5, so the report alone does not tell them apart.
    kDpsTimeout = 4, kDpsReadFailure = 3, kDpsTooEarly = 5, kDpsStartFailed = 5, kDpsPreviouslyFailed = 2,
    kDpsLibraryMissing = 11, kDpsStatus = 18,
};

using SpanVoidFn = void (*)();
using SpanDriveFn = void (*)(int);
using SpanLogFn = uint8_t (*)(int);

// The selective self-test's spans through the self-test library: first
// and last 10 GB, 20 GB, or the span in GB, logged to the drive's
// selective log (address 9). The failure code of the self-test (6 library
// missing, 7 an entry point or the span choice missing, 10 logging
// failed), or 0 when the spans were logged.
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
    // All entry points and the span choice are checked before create(), so an incomplete library
    // or an empty choice leaves nothing to undo.
    if (!create || !drive || !ten || !twenty || !span || !log || !end || (!tenG && !twentyG && spanGb == 0)) {
        code = 7;
    } else {
        create();
        drive(driveIndex);
        // One choice wins: 10 GB over 20 GB over the typed span. RunSelfTest works out the minutes
        // in the same order, and the two must stay in step.
        if (tenG) ten();
        else if (twentyG) twenty();
        else span(static_cast<int>(spanGb));
        // A zero return means the log was not written; end() still runs to match create().
        if (log(9) == 0) code = 10;
        end();
    }
    plat::module_free(lib);
    return code;
}

}  // namespace

// Gives the minutes allowed for a self-test whose polling time is m minutes. Short times get a
// flat 5, longer ones half as much again in whole minutes: 5 gives 7 and 60 gives 90. Zero is
// marked unusable, and the caller then starts no test.
uint32_t DiskDPSTest::PollLimit(uint8_t m, bool* unusable) {
    *unusable = m == 0;
    if (m == 0) return 1;
    if (m <= 4) return 5;
    return m + m / 2u;
}

bool DiskDPSTest::Wait(uint32_t seconds) {
    // Sleeps in slices of at most 2 seconds so a stop request is noticed soon; 5 seconds become 2,
    // 2 and 1. True means stop.
    for (uint32_t waited = 0; waited < seconds; waited += 2) {
        if (Sleep(std::min<uint32_t>(2, seconds - waited) * 1000) || CheckTerminate()) return true;
    }
    return CheckTerminate() != 0;
}

void DiskDPSTest::RunSelfTest() {
    DiskDevice* d = disk_;
    // Null for any other device class, which skips both the log history and the logging of the
    // result.
    auto* nt = dynamic_cast<DiskDeviceNT*>(d);
    const uint8_t dev = d->GetDeviceType();
    const bool testing = GetTestingInterface();
    const uint32_t size = SavedDriveSize();
    char line[96];

    // A failure recorded in the log sectors by an earlier run.
    if (nt && !d->IsPromise() && testing) {
        uint8_t status = 0, sector = 0;
        if (nt->CheckLogHistory(&status, &sector) != 0) {
            // Zero from the first call means a recorded failure. Otherwise the second call singles
            // out 20, the missing library; other values let the test go on.
            if (nt->CheckLogHistory(&status, &sector) == 20) {
                PostProgress(1, kDLAllLevels);
                ReportPlainError(0, dev, kDiskKeySelfTest, kDpsLibraryMissing);
                return;
            }
        } else {
            PostProgress(1, kDLAllLevels);
            ReportChsError(0, dev, kDiskKeySelfTest, kDpsPreviouslyFailed, status, sector, 0);
            return;
        }
    }

    // Outside the testing interface the selected type is ignored and the comprehensive test runs.
    uint8_t type = testing ? type_ : 2;
    bool byPercent = false;
    uint32_t target = 0;
    const char* typeText = "TestType is QUICKTEST";
    if (type == 2) {
        typeText = "TestType is COMPREHENSIVE";
    } else if (type == 3) {
        typeText = "TestType is SELECTIVE";
        type = 2;
        byPercent = true;
        // The size is in megabytes and the control in gigabytes, so the factor 100000 gives a
        // percentage: 10 GB of 40000 MB is 25. An unknown size of 0 leaves the target at 0 and
        // avoids the division.
        if (size) target = static_cast<uint32_t>(testSize_ ? testSize_->GetValue() : 0) * 100000u / size;
    } else if (type == 5) {
        typeText = "TestType is TIMERTEST";
        // The drive gets the same command as for the comprehensive test; only the posted text
        // differs.
        type = 2;
    } else {
        type = 1;
    }
    PostStatusTty(typeText, kDiskDetail);
    PostStatusTty("TestStatus: 1", kDiskDetail);
    PostProgress(1, kDLAllLevels);
    // Nothing has been started in the drive yet, so a stop here needs no abort command.
    if (Wait(16)) {
        PostTestAborted();
        return;
    }
    PostProgress(2, kDLAllLevels);

    uint8_t page[kDiskSectorBytes] = {};
    bool readFailure = !d->DoReadAttributeBuffer(page);
    bool unusable = false;
    // The selective self-test over the spans the self-test library logs.
    uint16_t libraryFailure = 0;
    uint32_t libraryMinutes = 0;
    // True only for the selective choice, because byPercent is set nowhere else. If a condition
    // fails, the test stays a comprehensive one that is cut off at the target percentage.
    if (!readFailure && !d->IsPromise() && testing && enable_ && enable_->IsChecked() && (page[367] & 0x40) &&
        type == 2 && byPercent) {
        type = 4;
        // The logged spans already bound the test, so the percentage cut-off is turned off.
        byPercent = false;
        const bool ten = tenG_ && tenG_->IsChecked(), twenty = twentyG_ && twentyG_->IsChecked();
        const uint32_t span = span_ ? static_cast<uint32_t>(std::strtoul(span_->GetText(), nullptr, 10)) : 0;
        // BIOS numbers hard drives from 0x80, while the library is given an index from 0.
        libraryFailure = LogSelectiveSpans(d->GetDriveNumber() - 0x80, ten, twenty, span);
        // Allowed minutes for the spans; a typed span of 30 GB gets 65.
        libraryMinutes = ten ? 25 : twenty ? 45 : span * 2 + 5;
    }
    uint32_t wait = type == 4 ? 120 : type == 2 ? 60 : 15, polls = 0;
    // The allowance is in minutes; polls of the short test come every 15 s,
    // so four of them make a minute.
    const uint32_t limit =
        (type == 4 ? libraryMinutes : PollLimit(page[type == 2 ? 373 : 372], &unusable)) * 60 / wait;
    readFailure = readFailure || unusable;
    // A page that cannot be read, or gives no polling time, cannot judge a
    // self-test: none is started.
    if (readFailure) {
        ReportPlainError(0, dev, kDiskKeySelfTest, kDpsReadFailure);
        return;
    }
    // Without its spans a selective self-test has nothing to test.
    if (libraryFailure) {
        ReportPlainError(0, dev, kDiskKeySelfTest, libraryFailure);
        return;
    }
    if (!d->ExecuteSelfTest(type)) {
        ReportPlainError(0, dev, kDiskKeySelfTest, kDpsStartFailed);
        return;
    }

    enum class Outcome { kRunning, kPassed, kAborted, kFailed } outcome = Outcome::kRunning;
    bool timedOut = false, tooEarly = false;
    uint32_t left = limit;
    const std::string timeout = disktext::Text(GetLibrary(), kStrTimeout);
    // 15 stands for a self-test still in progress, the one status that keeps the loop going.
    uint8_t status = 15;
    do {
        PostStatusLine(disktext::FormatText(timeout.c_str(), static_cast<int>(left * wait / 60)).c_str(), kDLAllLevels, true);
        // A stop request is held until the page has been read, so the status posted after the loop
        // is current.
        const bool stop = Wait(wait);
        if (!d->DoReadAttributeBuffer(page)) {
            readFailure = true;
            outcome = Outcome::kFailed;
            break;
        }
        // The low half of the byte counts the tenths still to do and the high half is the status.
        // A remainder of 3 shows as 70 percent.
        const uint8_t remaining = page[363] & 0x0F;
        status = page[363] >> 4;
        PostProgress(100 - remaining * 10, kDLAllLevels);
        // A remainder of 7 may mean anything up to a full 70 percent left, so one more tenth is
        // taken off before the comparison. With a target of 25, remainder 7 counts as 20 and goes
        // on, while 6 counts as 30 and stops the test.
        if (byPercent && uint32_t(std::max(0, 90 - remaining * 10)) >= target && outcome == Outcome::kRunning) {
            d->ExecuteSelfTest(kAbortSelfTest);
            outcome = Outcome::kAborted;
            wait = 1;
        }
        ++polls;
        left = left ? left - 1 : 0;
        // The test is given up on the poll after the limit: with 20 allowed, on the 21st.
        if (polls > limit && outcome == Outcome::kRunning) {
            d->ExecuteSelfTest(kAbortSelfTest);
            timedOut = true;
            outcome = Outcome::kFailed;
            wait = 1;
        }
        // A stop request replaces a timeout found in the same poll, and the report below then
        // takes the aborted branch.
        if ((stop || CheckTerminate()) && outcome != Outcome::kAborted) {
            d->ExecuteSelfTest(kAbortSelfTest);
            outcome = Outcome::kAborted;
            wait = 1;
        }
        // Once the outcome is decided here, the status must not overwrite it.
        if (outcome != Outcome::kRunning) break;
        // A self-test that is already complete at the first poll counts as a failure, not as a
        // pass.
        if (polls == 1 && status == 0) {
            tooEarly = true;
            outcome = Outcome::kFailed;
        } else if (status == 1 || status == 2) {
            outcome = Outcome::kAborted;
        } else if (status >= 3 && status <= 7) {
            outcome = Outcome::kFailed;
        } else if (status == 0) {
            outcome = Outcome::kPassed;
        } else if (status != 15) {
            outcome = Outcome::kFailed;  // a status the drive does not define is no pass
        }
    } while (outcome == Outcome::kRunning);
    std::snprintf(line, sizeof line, "TestStatus: %d", status);
    PostStatusTty(line, kDiskDetail);

    // The type logged is the one sent to the drive (1, 2 or 4), not the operator's choice.
    if (outcome != Outcome::kAborted && nt && !d->IsPromise()) nt->LogTestResult(page, type);
    if (outcome == Outcome::kPassed) {
        ReportPassed();
    } else if (outcome == Outcome::kAborted) {
        PostTestAborted();
    } else if (timedOut) {
        ReportPlainError(0, dev, kDiskKeySelfTest, kDpsTimeout);
    } else if (readFailure) {
        ReportPlainError(0, dev, kDiskKeySelfTest, kDpsReadFailure);
    } else if (tooEarly) {
        ReportPlainError(0, dev, kDiskKeySelfTest, kDpsTooEarly);
    } else {
        // The whole byte is reported, so the error carries both the status and the remaining
        // tenths.
        ReportDpsStatusError(0, dev, kDiskKeySelfTest, kDpsStatus, page[363]);
    }
}

DiskDPSTest::~DiskDPSTest() {
    delete block_;
    delete combo_;
    for (ZVXItemText* i : items_) delete i;
    delete testSize_;
    delete tenG_;
    delete twentyG_;
    delete enable_;
    delete span_;
}

bool DiskDPSTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    // The drive's size in whole gigabytes is the upper bound handed to the test size control.
    const int32_t gb = static_cast<int32_t>(SavedDriveSize() / 1000);
    block_ = new ZVXTestParametersRecord(lib);
    combo_ = new ZVXComboBox(lib, kKeyTestType);
    // This order fixes the meaning of items_: Execute reads index 0 as comprehensive, 2 as
    // selective and 3 as timer.
    const uint32_t itemKeys[4] = {kKeyLong, kKeyQuickTest, kKeySelective, kKeyTimerTest};
    for (int i = 0; i < 4; ++i) items_[i] = new ZVXItemText(lib, itemKeys[i]);
    testSize_ = new ZVXSpinButton(lib, kKeyTestSize);
    tenG_ = new ZVXCheckBox(lib, kKey10G);
    twentyG_ = new ZVXCheckBox(lib, kKey20G);
    enable_ = new ZVXCheckBox(lib, kKeyEnable);
    span_ = new ZVXEditText(lib, kKeyTestSpan);
    if (!block_ || !combo_ || !items_[0] || !items_[1] || !items_[2] || !items_[3] || !testSize_ || !tenG_ ||
        !twentyG_ || !enable_ || !span_)
        return base;
    const int32_t mask = static_cast<int32_t>(kDiskFactoryLevels);
    bool ok = block_->Begin(GetTestId());
    // The items belong between the combo's Begin and End, which in turn sit inside the block's.
    ok = combo_->Begin(kStrTestTypeTitle, mask) && ok;
    ok = items_[0]->Add(kStrComprehensiveTitle, 0, 1, mask) && ok;
    ok = items_[1]->Add(kStrQuickTitle, 1, 0, mask) && ok;
    ok = items_[2]->Add(kStrSelectiveTitle, 0, 1, mask) && ok;
    ok = items_[3]->Add(kStrTimerTitle, 0, 1, mask) && ok;
    ok = combo_->End() && ok;
    ok = testSize_->Add(kStrTestSizeTitle, 0, 0, gb, 10, 10, 10, mask) && ok;
    ok = tenG_->Add(kStr10GTitle, 0, 0, mask) && ok;
    ok = twentyG_->Add(kStr20GTitle, 0, 0, mask) && ok;
    ok = enable_->Add(kStrEnableTitle, 0, 0, mask) && ok;
    // The default text reads as a span of 0, which counts as no choice unless 10 GB or 20 GB is
    // checked.
    ok = span_->Add(kStrTestSpanTitle, "0", mask, 256) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = ZVX_UL_ALL}) && ok;
}

bool DiskDPSTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The quick test is the default, so item 1 is never asked and a record with no selection
        // runs it too.
        uint8_t type = 1;
        const char* text = "Setting Test Type to QUICKTEST";
        if (items_[0] && items_[0]->IsSelected() > 0) {
            type = 2;
            text = "Setting Test Type to COMPREHENSIVE";
        } else if (items_[2] && items_[2]->IsSelected() > 0) {
            type = 3;
            text = "Setting Test Type to SELECTIVE";
        } else if (items_[3] && items_[3]->IsSelected() > 0) {
            type = 5;
            text = "Setting Test Type to TIMERTEST";
        }
        PostStatusTty(text, kDiskDetail);
        SetTestType(type);
        RunSelfTest();
    }
    FreeMessageArea();
    return base != 0;
}
