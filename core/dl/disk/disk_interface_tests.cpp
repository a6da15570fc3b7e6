/*
 * Checks a drive's link to the machine: whether DMA is in use, whether a chosen Ultra-DMA speed is
 * met, whether a reset succeeds, and whether the activity LED responds to reads. Each test
 * registers a record through RegisterDiskTest, after building its parameter controls if it has
 * some. Execute works between StartTest and FreeMessageArea and ends in a pass, a failure with a
 * status text, or an abort. The LED tests share a track iterator and ReadBurst, and their verdict
 * comes from the operator's answer.
 */
#include "disk_interface_tests.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "block_random.h"
#include "disk_ids.h"
#include "drive_commands.h"
#include "dl_library.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    kStrBlinkCount = 2018,
    kStrWatchBlinks = 2020,
    kStrWatchLit = 2027,
    kStrDidItLight = 2028,
    kStrLedBlinkFailed = 2502,
    kStrLedNotLit = 2510,
    kStrResetFailed = 2524,
    kStrDmaNotUsed = 8050,
    kStrUdmaNotExpected = 8051,
    kStrUdmaModeTitle = 8054,
    kStrUdmaItemTitle = 8055,  // to 8061, 16 to 133 MHz
    kStrRetriesTitle = 8062,
    kStrBlinksTitle = 8063,
    kStrWaitTitle = 8064,
    kStrLedOnTitle = 8065,
    kKeyUdmaMode = 8080,
    kKeyUdmaItem = 8081,  // to 8087
    kKeyMaxRetries = 8088,
    kKeyMaxBlinks = 8089,
    kKeyWaitTime = 8090,
    kKeyLedOnTime = 8091,
};

constexpr uint32_t kFactoryLevels = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
constexpr uint32_t kTechnicianLevels = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr uint32_t kMultitask = 16;
constexpr int32_t kDetail = 64;
constexpr uint32_t kBlinkMs = 600;
// ReadBurst sizes its buffer by this count, since a MegaIDE read transfers this many sectors
// whatever size the caller asked for.
constexpr uint32_t kMegaIdeSectors = 16;
// Runs parallel to items_ and to the consecutive string and key ids, so the order must stay the
// same in all of them. Index 3, for example, is 44 MHz, string 8058 and key 8084.
constexpr uint32_t kUdmaMhz[7] = {16, 25, 33, 44, 66, 100, 133};
// The BIOS data area's diskette motor time-out count.
constexpr uint16_t kBiosDataSegment = 0x0040, kMotorCountOffset = 0x0040;

// The caller owns the iterator; both LED tests keep it in tracks_, which ~LEDTest deletes.
blockiter::Iterator* random_tracks(const DiskBaseTest& t) {
    return new blockiter::RandomIterator(t.GetEndTrack(), static_cast<uint32_t>(t.GetEndTrack()), 100.0f,
                                         t.GetStartTrack());
}

}  // namespace

void PostStatusBoth(DiagnosticTest& t, uint32_t id) {
    t.PostStatusTtyId(id, kDLAllLevels);
    t.PostStatusLineId(id, kDLAllLevels, true);
}

void PostStatusBoth(DiagnosticTest& t, const std::string& text) {
    t.PostStatusTty(text.c_str(), kDLAllLevels);
    t.PostStatusLine(text.c_str(), kDLAllLevels, true);
}

// FillTestItemRecord has to come first, because the assignments after it replace what it put into
// those fields. The index is stored in the test even when registration failed; it is then negative
// and the result is false.
bool RegisterDiskTest(DiskBaseTest& test, const ZVXTestParametersRecord* block, uint32_t userLevels, uint8_t quick,
                      uint8_t longTest, uint8_t interactive, uint32_t multitask, uint8_t multithreaded) {
    TestItemRecord record;
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kStorageCategory;
    record.UserLevelMask = userLevels;
    record.QuickTest = quick;
    record.LongTest = longTest;
    record.InteractiveTest = interactive;
    record.MultiTaskMask = multitask;
    record.MultiThreadTest = multithreaded;
    record.NeedWindowForTest = 0;
    record.RunRemotely = 0;
    record.NeedsMedia = 0;
    // Without a block, or with a negative offset, the field keeps what FillTestItemRecord left
    // there.
    if (block && block->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(block->GetOffset());
    test.SetRecordIndex(AddTestItemEx(sizeof record, record));
    return test.GetRecordIndex() >= 0;
}

// --- DMA and Ultra-DMA --------------------------------------------------------------

bool DiskDMATest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // Registration stands left of && so that it is attempted even when the base step failed; that
    // failure still shows in the result.
    return RegisterDiskTest(*this, nullptr, kFactoryLevels, 0, 0, 0, kMultitask, 1) && base;
}

bool DiskDMATest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const bool used = DiskDevice::IsDmaCurrentlyUsed(disk_->GetChannel(), disk_->GetPosition());
        // The stop request is looked at before the answer, so a test stopped during the query
        // counts as aborted, neither passed nor failed.
        if (CheckTerminate()) {
            PostTestAborted();
        } else if (used) {
            ReportPassed();
        } else {
            PostStatusBoth(*this, kStrDmaNotUsed);
            ReportPlainError(0, disk_->GetDeviceType(), 23, 18);
        }
    }
    // Reached also when StartTest returned 0, so an early return must not be added above it.
    FreeMessageArea();
    return base != 0;
}

HddUDMATest::~HddUDMATest() {
    // Deleting null does nothing, so this also holds when CreateTestRecord never ran and the
    // members are still null.
    for (ZVXItemText*& i : items_) delete i;
    delete combo_;
    delete block_;
}

bool HddUDMATest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    combo_ = new ZVXComboBox(lib, kKeyUdmaMode);
    for (int i = 0; i < 7; ++i) items_[i] = new ZVXItemText(lib, kKeyUdmaItem + i);
    // The calls nest: the block opens, the combo box opens, the items go in, then both close in
    // reverse. Writing each step as "call && ok" keeps an earlier failure from skipping the later
    // calls and leaving a Begin without its End.
    bool ok = block_->Begin(GetTestId());
    ok = combo_->Begin(kStrUdmaModeTitle, kDLAllLevels) && ok;
    for (int i = 0; i < 7; ++i) {
        // The first item, 16 MHz, gets 1 for both flags; the other six get 0.
        const uint8_t on = i == 0 ? 1 : 0;
        ok = items_[i]->Add(static_cast<int32_t>(kStrUdmaItemTitle + i), on, on, kDLAllLevels) && ok;
    }
    ok = combo_->End() && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, ZVX_UL_ALL, 0, 1, 0, kMultitask, 1) && ok && base;
}

uint32_t HddUDMATest::ChosenMhz() const {
    // The items are null until CreateTestRecord has run, hence the pointer test. With indices 2
    // and 5 both selected, the lower one wins and the result is 33.
    for (int i = 0; i < 7; ++i)
        if (items_[i] && items_[i]->IsSelected() > 0) return kUdmaMhz[i];
    return 0;
}

bool HddUDMATest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The selection is read at each run; with nothing selected, the speed asked for is 0.
        const bool fast = disk_->CheckUdmaSpeed(ChosenMhz());
        if (CheckTerminate()) {
            PostTestAborted();
        } else if (fast) {
            ReportPassed();
        } else {
            PostStatusBoth(*this, kStrUdmaNotExpected);
            ReportPlainError(0, disk_->GetDeviceType(), 23, 20);
        }
    }
    FreeMessageArea();
    return base != 0;
}

// --- reset ------------------------------------------------------------------------

int32_t ResetTest::RunReset() {
    const bool ok = disk_->DoReset();
    // A stop request outranks both outcomes of the reset: even a successful one is then reported
    // as aborted.
    if (CheckTerminate()) {
        PostTestAborted();
        return -1;
    }
    if (ok) {
        ReportPassed();
        return 1;
    }
    PostStatusBoth(*this, kStrResetFailed);
    ReportPlainError(0, disk_->GetDeviceType(), 6, 1);
    return 0;
}

bool DiskResetTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return RegisterDiskTest(*this, nullptr, kTechnicianLevels, 1, 1, 0, kMultitask, 1) && base;
}

bool DiskResetTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    // The three-way result can be dropped because RunReset has already reported the outcome;
    // Execute only tells whether the test started.
    if (base) RunReset();
    FreeMessageArea();
    return base != 0;
}

// --- LED ----------------------------------------------------------------------------

bool LEDTest::ReadBurst(uint32_t milliseconds, uint32_t sectors) {
    // With no iterator there is nothing to read, and the burst counts as completed at once.
    if (!tracks_) return true;
    // Holds the larger of the two possible reads. For a one-sector request that is still 16 * 512
    // = 8192 bytes, which the MegaIDE branch needs.
    std::vector<uint8_t> buffer(512 * (sectors > kMegaIdeSectors ? sectors : kMegaIdeSectors));
    const uint32_t deadline = plat::tick_count() + milliseconds;
    uint32_t track = tracks_->First();
    uint32_t now = plat::tick_count();
    // The signed difference keeps the comparison right when the tick count wraps. Starting at
    // 0xFFFFFF00 with 600 ms, the deadline is 0x158 and the difference is -600, so the loop runs;
    // a plain now < deadline would end it at once. Running out of tracks also ends the burst, as a
    // success.
    while (static_cast<int32_t>(now - deadline) < 0 && tracks_->HasMore()) {
        if (disk_->IsMegaIde()) {
            // A device of another type gives null here, and the call then gets the invalid handle.
            auto* nt = dynamic_cast<DiskDeviceNT*>(disk_);
            XideReadSectors(nt ? nt->GetDriveHandle() : plat::kInvalidHandle, disk_->GetDriveNumber() & 7,
                            kMegaIdeSectors, 0, buffer.data());
        } else {
            // The result is not looked at: the reads only serve to make the LED light, and a read
            // error does not end the burst.
            disk_->DoRead(sectors, static_cast<int32_t>(track), 0, 1, buffer.data());
        }
        track = tracks_->Next();
        now = plat::tick_count();
        // Polled after each read, so a stop need not wait for the deadline. The notice is posted
        // here, and callers that get false must not post it again.
        if (CheckTerminate()) {
            PostTestAborted();
            return false;
        }
    }
    return true;
}

int32_t LEDTest::Blink(bool* aborted) {
    *aborted = false;
    blockiter::SeedRandomFromClock();
    // The remainder plus one gives 1 to maxBlinks_: with a maximum of 3, a random 7 gives 7 % 3 +
    // 1 = 2. The test for a positive maximum also keeps the division from having a zero divisor.
    const int32_t blinks =
        GetTestingInterface() && maxBlinks_ > 0 ? blockiter::Random15() % maxBlinks_ + 1 : 1;
    AcquireTestWindowWrap();
    for (int32_t i = 0; i < blinks; ++i) {
        if (!ReadBurst(kBlinkMs, 1)) {
            *aborted = true;
            // ReadBurst has posted the abort notice already, unlike the stop during the wait
            // below, which is posted here.
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "Word Diskette Value before pokeb: %04x",
                      Zvx_PeekWord(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDetail);
        std::snprintf(line, sizeof line, "Diskette Value before pokeb: %d", Zvx_PeekByte(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDetail);
        // The BIOS timer tick counts this byte down and turns the diskette motor off at zero, so 1
        // leaves it a single tick. The values before and after go to the detail log.
        Zvx_PokeByte(kBiosDataSegment, kMotorCountOffset, 1);
        std::snprintf(line, sizeof line, "Word Diskette Value after pokeb: %04x",
                      Zvx_PeekWord(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDetail);
        std::snprintf(line, sizeof line, "Diskette Value after pokeb: %d", Zvx_PeekByte(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDetail);
        // Second by second, so that a stop request ends the wait.
        for (int32_t s = 0; s < waitSeconds_ && !*aborted; ++s) *aborted = Sleep(1000) != 0;
        if (*aborted) {
            PostTestAborted();
            break;
        }
    }
    // Both breaks lead here, so the window is released after an abort too.
    ReleaseTestWindowWrap();
    // This is the number planned, not the number completed, so the caller must check aborted
    // before comparing it.
    return blinks;
}

DiskLEDTest::~DiskLEDTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool DiskLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    // The order fixes the spins_ indices that Execute reads by number.
    const uint32_t keys[3] = {kKeyMaxRetries, kKeyMaxBlinks, kKeyWaitTime};
    for (int i = 0; i < 3; ++i) spins_[i] = new ZVXSpinButton(lib, keys[i]);
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrBlinksTitle, 0, 1, 9, 3, 3, 10, kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrWaitTitle, 0, 1, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kFactoryLevels, 0, 1, 1, kMultitask, 1) && ok && base;
}

bool DiskLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    // The fallback values apply when CreateTestRecord has not built the controls.
    const int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    maxBlinks_ = spins_[1] ? spins_[1]->GetValue() : 3;
    waitSeconds_ = spins_[2] ? spins_[2]->GetValue() : 1;
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The test object may run more than once; the iterator of the previous run is freed before
        // it is replaced.
        delete tracks_;
        tracks_ = random_tracks(*this);
        // The two start values only have to differ, so that the loop is entered.
        int32_t count = 10, blinks = -1;
        bool aborted = false;
        // The retries come on top of the first round: with 1, the operator gets up to two rounds,
        // each with a newly drawn number of blinks. A right count ends the loop early.
        for (int32_t i = 0; i <= retries && count != blinks; ++i) {
            PromptOkId(kStrWatchBlinks);
            blinks = Blink(&aborted);
            if (aborted || CheckTerminate()) {
                // Blink posts its own notice when it sets aborted; only a stop noticed after it
                // returned still needs one.
                if (!aborted) PostTestAborted();
                aborted = true;
                break;
            }
            count = PromptNumberId(kStrBlinkCount, true);
        }
        if (!aborted) {
            if (count != blinks) {
                PostStatusBoth(*this, kStrLedBlinkFailed);
                ReportPlainError(0, disk_->GetDeviceType(), 90, 0);
            } else {
                ReportPassed();
            }
        }
    }
    FreeMessageArea();
    return base != 0;
}

DiskLEDCableTest::~DiskLEDCableTest() {
    for (ZVXSpinButton*& s : spins_) delete s;
    delete block_;
}

bool DiskLEDCableTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    spins_[0] = new ZVXSpinButton(lib, kKeyMaxRetries);
    spins_[1] = new ZVXSpinButton(lib, kKeyLedOnTime);
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrLedOnTitle, 0, 1, 10, 5, 5, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return RegisterDiskTest(*this, block_, kTechnicianLevels, 0, 1, 1, kMultitask, 1) && ok && base;
}

bool DiskLEDCableTest::LightLed(int32_t seconds) {
    AcquireTestWindowWrap();
    // Seconds become milliseconds, 5 giving 5000. The reads here use the test's own sector count,
    // where Blink reads one sector at a time.
    const bool ok = ReadBurst(static_cast<uint32_t>(seconds) * 1000u, GetReadSectorCount());
    ReleaseTestWindowWrap();
    return ok;
}

bool DiskLEDCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
        const int32_t onTime = spins_[1] ? spins_[1]->GetValue() : 5;
        delete tracks_;
        tracks_ = random_tracks(*this);
        bool lit = false, aborted = false;
        // Ends at the first yes; otherwise it runs once more than the retry count.
        for (int32_t i = 0; !lit && i <= retries; ++i) {
            PromptOkId(kStrWatchLit);
            if (!LightLed(onTime)) {
                aborted = true;  // the notice is posted
                break;
            }
            if (CheckTerminate()) {
                PostTestAborted();
                aborted = true;
                break;
            }
            // Asked after the burst is over. An answer other than yes leads to another round while
            // retries remain.
            lit = PromptYesNoId(kStrDidItLight, true) == kAnswerYes;
        }
        // Left empty on purpose of the flow: the abort has been announced in the loop, and neither
        // a pass nor a failure may follow it.
        if (aborted) {
        } else if (!lit) {
            PostStatusBoth(*this, kStrLedNotLit);
            ReportPlainError(0, disk_->GetDeviceType(), 16, 1);
        } else {
            ReportPassed();
        }
    }
    FreeMessageArea();
    return base != 0;
}
