/*
 * Runs the diskette drive's tests, each registered with its controls by CreateTestRecord and run
 * by Execute. The mechanics tests share one Execute, which calls a Body made of Rounds: prompt,
 * check, retry. The walk tests call StartTest, fill walk_ with iterators from the chosen range,
 * let a base class do the walk, and clear walk_ again. The LED tests blink the light and compare
 * what was shown with the operator's answer. A stopped or refused run must not be reported as
 * passed, so flags for both are carried up to the place that reports.
 */
#include "diskette_tests.h"

#include <cstdio>
#include <string>
#include <vector>

#include "block_random.h"
#include "disk_ids.h"
#include "disk_text.h"
#include "dl_error_list.h"
#include "dl_library.h"
#include "dl_message_area.h"
#include "platform/devices.h"
#include "platform/disk_port.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    kStrEnterBlinks = 2018,
    kStrCountBlinks = 2019,
    kStrInsertProtected = 2022,
    kStrInsertOriginalUnprotected = 2023,
    kStrRemoveDiskette = 2025,
    kStrReinsertOriginal = 2029,
    kStrInsertLowDensity = 2030,
    kStrInsertHighDensity = 2031,
    kStrTrackHead = 2032,
    kStrRetriesTitle = 2038,
    kStrBlinksTitle = 2046,
    kStrStandardTitle = 2055,
    kStrDidItLight = 2042,
    kStrWatchLit = 2043,
    kStrWaitTitle = 2217,
    kStrTotalErrorsTitle = 2218,
    kStrFormatError = 2402,
    kStrBiosCodeText = 2408,
    kStrLedBlinkFailed = 2502,
    kStrFormatFailed = 2505,
    kStrShouldBeEmpty = 2508,
    kStrStillProtected = 2514,
    kStrReplaceHighFailed = 2515,
    kStrWrongDensity = 2520,
    kStrWriteProtectFailed = 2521,
    kStrChangeNotDetected = 2523,
    kStrNoDiskette = 2526,
    kKeyWaitTime = 7218,
    kKeyTotErrors = 7220,
    kKeyStandard = 7224,
    kKeyMaxRetries = 7301,
    kKeyMaxBlinks = 7322,
    kLabelBiosCode = 7320,
};

// Serves both as a mask on the user level and as the set of levels a test or control is registered
// for.
constexpr uint32_t kFactory = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
constexpr uint32_t kAllButUsers = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr uint32_t kMultitaskStorage = 16;
constexpr uint16_t kDorPort = 0x3F2;
// The bits add up as 0x10 for the motor, 0x08 for DMA and interrupts and 0x04 for out of reset;
// the two low bits stay 0, which selects drive A.
constexpr uint8_t kDorMotorA = 0x1C;  // drive A's motor, DMA and interrupts, out of reset

// Tells a write the gate refused from one the drive failed, as both reach the caller as false. It
// reads the last platform error, so it means something only after a call that failed.
bool dk_gate_refused() { return plat::last_error() == plat::kErrAccessDenied; }

// Interactive, unless the module runs at a factory level.
uint8_t dk_interactive(const DiagnosticLibrary* library) { return (library->GetUserLevel() & kFactory) ? 0 : 1; }

// The description as status text and line.
void dk_post_text(DiagnosticTest& t, uint32_t id) {
    const std::string s = disktext::Text(t.GetLibrary(), id);
    t.PostStatusTty(s.c_str(), kDLAllLevels);
    t.PostStatusLine(s.c_str(), kDLAllLevels, true);
}

// A block holding only range controls (and what extra() adds), registered.
template <class Test, class Extra>
bool dk_register(Test& test, ZVXTestParametersRecord*& block, DiskRange& range, unsigned set, uint32_t levels,
                 uint8_t quick, uint8_t longTest, uint8_t interactive, uint8_t remote, uint8_t media, bool base,
                 Extra extra) {
    // The block goes out through the reference at once, so the test holds it even when a later
    // step fails.
    block = new ZVXTestParametersRecord(test.GetLibrary());
    if (!block || !range.Create(test.GetLibrary(), set)) return base;
    // The order is fixed: controls can be added only between Begin and End. Each call stands
    // before && ok, so a failed step does not keep End from closing the block.
    bool ok = block->Begin(test.GetTestId());
    ok = range.Write(test) && ok;
    ok = extra() && ok;
    ok = block->End() && ok;
    // Registration is tried even when a control failed; the failure still shows in the result.
    return test.Register(block, levels, quick, longTest, interactive, remote, kMultitaskStorage, media) && ok;
}

// The format walk of the format and three-mode tests: format(track, head)
// for each track and head, the failure with the last status, progress by
// tracks. A stopped walk ends aborted, never passed.
template <class Format>
void dk_format_walk(DiskBaseTest& test, DiskWalk& walk, Format format) {
    DiskDevice* d = test.GetDiskDevice();
    // A MegaIDE device is reported as passed with nothing formatted, whatever the walk holds.
    if (d->IsMegaIde()) {
        test.ReportPassed();
        return;
    }
    if (!walk.track || !walk.head) return;
    uint8_t probe[512];
    // Neither the result nor the data of this read is used, so a failure here does not stop the
    // format.
    d->DoRead(1, 1, 1, 3, probe);
    const std::string where = disktext::Text(test.GetLibrary(), kStrTrackHead);
    DiskBaseTest::WalkOutcome o;
    // The false leaves the sectors out of the walk: a track is formatted whole, one head at a
    // time. The fields of o tell WalkWrites why the callback returned false, so one of them must
    // be set on each such path.
    test.WalkWrites(walk, false, o, [&](uint32_t t, uint32_t h, uint32_t) {
        const bool ok = format(static_cast<uint8_t>(t), static_cast<uint8_t>(h));
        char line[96];
        // The library text is itself the format string, so it may take no more than these two
        // unsigned values, track first.
        std::snprintf(line, sizeof line, where.c_str(), t, h);
        test.PostStatusLine(line, kDLAllLevels, false);
        if (!ok) {
            // A refusal is not a fault of the medium, so the walk ends here before any format
            // error is posted.
            if (dk_gate_refused()) {
                o.refused = true;
                return false;
            }
            const std::string f = disktext::Format(test.GetLibrary(), kStrFormatError, t, h);
            test.PostStatusTty(f.c_str(), kDLAllLevels);
            test.PostStatusLine(f.c_str(), kDLAllLevels, true);
            VErrorEventList* list = test.GetErrorEventList();
            // Without an error list, or without a new entry from it, the failure is still shown as
            // status text and still marks the walk as failed.
            if (VErrorClass* e = list ? list->NewError(d->GetDeviceType(), kDiskKeyMedia, 11) : nullptr) {
                e->AddUnsignedItem8ById(kLabelBiosCode, kStrBiosCodeText, d->GetLastStatus(), 1);
                test.PostError(e);
            }
            o.failed = true;
            return false;
        }
        // Termination is looked at only between two format calls, so a stop request does not cut
        // one short.
        o.terminated = test.CheckTerminate();
        return !o.terminated;
    });
}

// The ending sector of a diskette walk: half the drive's 18 for a 720 KB
// medium (a geometry of the medium's own 9 is left as it is).
int32_t dk_end_sector(DiskBaseTest& test, int32_t end, bool check) {
    if (test.GetEndSector() <= 9) return end;
    if (check && !test.CheckMedia()) return end;
    // The chosen end is halved, not capped at 9: on a 720 KB medium 18 becomes 9 and 10 becomes 5.
    return test.GetDiskDevice()->GetDisketteCapacity() == 720 ? end / 2 : end;
}

// The LED tests' MaxRetries, MaxBlinks and WaitTime (tenths of a second
// after each blink, `wait` unless set), in the test's block.
bool dk_led_controls(DiagnosticTest& test, ZVXTestParametersRecord*& block, ZVXSpinButton* (&spins)[3], int32_t wait) {
    // The test owns the block and the three controls from here on and deletes them in its
    // destructor.
    block = new ZVXTestParametersRecord(test.GetLibrary());
    spins[0] = new ZVXSpinButton(test.GetLibrary(), kKeyMaxRetries);
    spins[1] = new ZVXSpinButton(test.GetLibrary(), kKeyMaxBlinks);
    spins[2] = new ZVXSpinButton(test.GetLibrary(), kKeyWaitTime);
    bool ok = block->Begin(test.GetTestId());
    ok = spins[0]->Add(kStrRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins[1]->Add(kStrBlinksTitle, 0, 1, 9, 3, 3, 10, kDLAllLevels) && ok;
    ok = spins[2]->Add(kStrWaitTitle, 0, 1, 10, wait, wait, 10, kDLAllLevels) && ok;
    return block->End() && ok;
}

}  // namespace

// --- the mechanics frame ----------------------------------------------------------

DisketteMechanicsTest::~DisketteMechanicsTest() {
    // The check box is null unless RegisterMechanics was asked for it, and deleting null does
    // nothing.
    delete block_;
    delete retries_;
    delete standard_;
}

bool DisketteMechanicsTest::RegisterMechanics(uint32_t userLevels, uint8_t interactive, bool standard) {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    retries_ = new ZVXSpinButton(GetLibrary(), kKeyMaxRetries);
    if (standard) standard_ = new ZVXCheckBox(GetLibrary(), kKeyStandard);
    if (!block_ || !retries_ || (standard && !standard_)) return base;
    bool ok = block_->Begin(GetTestId());
    ok = retries_->Add(kStrRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    // Only the factory levels are given this check box. Body treats a missing one as unchecked.
    if (standard_) ok = standard_->Add(kStrStandardTitle, 1, 1, kFactory) && ok;
    ok = block_->End() && ok;
    return Register(block_, userLevels, 0, 0, interactive, 0, kMultitaskStorage) && ok && base;
}

template <class Round>
bool DisketteMechanicsTest::Rounds(bool met, Round round) {
    // The bound is inclusive, so a MaxRetries of 1 gives up to two rounds and 0 still gives one.
    // When met is already true on entry, no round runs and the operator sees no prompt.
    for (int32_t i = 0; !met && i <= maxRetries_; ++i) {
        met = round(i);
        // A refusal would come back on each retry, so the rounds end without asking the operator
        // again.
        if (refused_) break;
        if (CheckTerminate()) {
            // A body can call Rounds twice, so aborted_ keeps the abort from being posted a second
            // time.
            if (!aborted_) PostTestAborted();
            aborted_ = true;
            break;
        }
    }
    return met;
}

void DisketteMechanicsTest::Fail(uint32_t textId, uint16_t code) {
    // This only posts; the body must still return false, or Execute would report a pass after the
    // error.
    dk_post_text(*this, textId);
    ReportPlainError(0, kDeviceTypeDiskette, kDiskKeyMedia, code);
}

// The callers pass 512 bytes, room for the one sector asked for.
bool DisketteMechanicsTest::ReadProbe(uint8_t* buffer) { return disk_->DoRead(1, 38, 1, 1, buffer); }

bool DisketteMechanicsTest::Execute(plat::Window window, int32_t recordNumber) {
    maxRetries_ = retries_ ? retries_->GetValue() : 1;
    if (maxRetries_ < 0) maxRetries_ = 0;
    // The same object can be run again, so what an earlier run left in the flags must go before
    // the body starts.
    aborted_ = refused_ = false;
    if (StartTest(window, recordNumber)) {
        bool failed;
        // The body is skipped when a diskette drive has no usable medium, as its checks need one
        // to begin with.
        if (disk_->GetDeviceType() == kDeviceTypeDiskette && !CheckMedia()) {
            dk_post_text(*this, kStrNoDiskette);
            ReportPlainError(0, kDeviceTypeDiskette, kDiskKeyMedia, 3);
            failed = true;
        } else {
            failed = !Body();
        }
        // The refusal comes first because a body returns true when the gate refused; tested later,
        // that would count as a pass. An aborted run gets no pass either, since Rounds has already
        // posted the abort.
        if (refused_) ReportGateRefusal();
        else if (!failed && !aborted_) ReportPassed();
    }
    // Reached on a failed start as well, so the message area is given back on each path.
    FreeMessageArea();
    return true;
}

// --- change line ------------------------------------------------------------------

bool DisketteChangeLineTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, 1, false); }

bool DisketteChangeLineTest::Body() {
    // Starting from false forces at least one round, since the change has to be seen while the
    // test runs.
    const bool seen = Rounds(false, [&](int32_t) {
        // The prompt appears only for this one version value; otherwise the detection runs without
        // asking.
        if (GetWindowsVersion() == 1) PromptOkId(kStrRemoveReinsert);
        return disk_->DetectMediaChange();
    });
    if (seen) return true;
    Fail(kStrChangeNotDetected, 4);
    return false;
}

// --- density ------------------------------------------------------------------------

bool DisketteDensityTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, 1, false); }

bool DisketteDensityTest::LowDensity() const {
    char root[] = "a:\\";
    root[0] = static_cast<char>(root[0] + disk_->GetDriveNumber());
    uint64_t total = 0;
    if (!plat::drive_total_bytes(root, &total)) return false;
    // A 720 KB diskette has 737,280 bytes before the file system takes its share, which falls
    // inside these limits; a 1.44 MB one, with 1,474,560, lies well above them.
    return total > 700'000 && total < 1'000'000;
}

bool DisketteDensityTest::Body() {
    // LowDensity() is evaluated before the first round, so a low density diskette already in the
    // drive needs no prompt.
    const bool low = Rounds(LowDensity(), [&](int32_t) {
        PromptOkId(kStrInsertLowDensity);
        disk_->DoChangeLine();
        return LowDensity();
    });
    if (!low) {
        Fail(kStrWrongDensity, 6);
        return false;
    }
    // Remembers why the latest round failed, to choose the error afterwards: 7 for a diskette that
    // is still low density, 5 for a change that was not noticed. Each round sets it anew, so the
    // last round decides.
    int reason = 7;
    const bool high = Rounds(false, [&](int32_t) {
        reason = 7;
        PromptOkId(kStrInsertHighDensity);
        // The density is judged only once the drive has noticed the swap; otherwise the size might
        // still be that of the earlier diskette.
        if (disk_->DoChangeLine()) return !LowDensity();
        PromptOkId(kStrChangeNotDetected);
        reason = 5;
        return false;
    });
    if (high) return true;
    if (reason == 5) Fail(kStrChangeNotDetected, 4);
    else Fail(kStrReplaceHighFailed, 7);
    return false;
}

// --- write protect --------------------------------------------------------------------

bool DisketteWriteProtectTest::CreateTestRecord() { return RegisterMechanics(ZVX_UL_ALL, 1, true); }

bool DisketteWriteProtectTest::Protected() {
    uint8_t sector[512];
    // A sector that did not read is never written: what went back would
    // not be what the diskette held.
    if (!ReadProbe(sector)) return false;
    // The sector goes back with the bytes just read, so a write that succeeds leaves the content
    // as it was and shows that the medium is not protected.
    if (disk_->DoWrite(1, 38, 1, 1, sector)) return false;
    // A refused write says nothing about the medium. False then means unknown rather than
    // unprotected, so callers must look at refused_ before they trust the answer.
    if (dk_gate_refused()) {
        refused_ = true;
        return false;
    }
    return disk_->DoCheckWriteProtect();
}

bool DisketteWriteProtectTest::Body() {
    const bool standard = standard_ && standard_->IsChecked();
    const bool isProtected = Rounds(Protected(), [&](int32_t round) {
        // With Standard the operator is prompted in each round. Without it round 0 only checks
        // again, and the prompt starts with round 1.
        if (standard || round > 0) PromptOkId(kStrInsertProtected);
        if (standard) disk_->DoChangeLine();
        return Protected();
    });
    // True here is not a pass: Execute sees refused_ first and reports the refusal.
    if (refused_) return true;
    if (!isProtected) {
        Fail(kStrWriteProtectFailed, 21);
        return false;
    }
    int reason = 13;
    const bool released = Rounds(false, [&](int32_t) {
        reason = 13;
        // Without Standard no swap back to an unprotected diskette is asked for, so this stage is
        // met in its first round.
        if (!standard) return true;
        PromptOkId(kStrInsertOriginalUnprotected);
        // When the gate refuses, Protected() is false and this yields true; refused_ is set by
        // then, so Execute still reports the refusal instead of a pass.
        if (disk_->DoChangeLine()) return !Protected();
        PromptOkId(kStrChangeNotDetected);
        reason = 5;
        return false;
    });
    if (released || refused_) return true;
    if (reason == 5) Fail(kStrChangeNotDetected, 4);
    else Fail(kStrStillProtected, 22);
    return false;
}

// --- removed ------------------------------------------------------------------------

bool DisketteRemovedTest::CreateTestRecord() { return RegisterMechanics(kAllButUsers, 0, false); }

bool DisketteRemovedTest::Removed() {
    uint8_t sector[512];
    // The read's own result is dropped. It comes before DoCheckRemoved just as the write in
    // Protected comes before DoCheckWriteProtect.
    ReadProbe(sector);
    return disk_->DoCheckRemoved();
}

bool DisketteRemovedTest::Body() {
    const bool removed = Rounds(Removed(), [&](int32_t) {
        PromptOkId(kStrRemoveDiskette);
        return Removed();
    });
    if (!removed) {
        Fail(kStrShouldBeEmpty, 8);
        return false;
    }
    // The first stage can be met without a prompt, but this one starts from false, so the operator
    // is asked at least once to put the diskette back. The test passes only when the drive no
    // longer counts as empty.
    const bool back = Rounds(false, [&](int32_t) {
        PromptOkId(kStrReinsertOriginal);
        return !Removed();
    });
    if (back) return true;
    Fail(kStrNoDiskette, 3);
    return false;
}

// --- reset and LED ---------------------------------------------------------------------

bool DisketteResetTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // The reset has no controls of its own, so no parameter block is registered.
    return Register(nullptr, kAllButUsers, 1, 1, 0, 0, kMultitaskStorage) && base;
}

bool DisketteResetTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) RunReset();
    FreeMessageArea();
    // Unlike in the mechanics tests, a failed start shows in the return value.
    return base != 0;
}

DisketteLEDTest::~DisketteLEDTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DisketteLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    const bool ok = dk_led_controls(*this, block_, spins_, 4);
    return Register(block_, kAllButUsers, 0, 1, 1, 0, kMultitaskStorage) && ok && base;
}

bool DisketteLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    maxBlinks_ = spins_[1] ? spins_[1]->GetValue() : 3;
    waitSeconds_ = spins_[2] ? spins_[2]->GetValue() : 4;
    if (retries < 0) retries = 0;
    if (StartTest(window, recordNumber)) {
        // An earlier run may have left an iterator here, so it is deleted before the pointer is
        // replaced.
        delete tracks_;
        tracks_ = new blockiter::RandomIterator(endTrack_, 1, 1.0f, startTrack_);
        // The factory counts the blinks; elsewhere a Yes (11) says the
        // light came on.
        const bool factory = GetTestingInterface();
        // The two start values only have to differ: that lets the first round run, and it makes a
        // run stopped before any answer count as unconfirmed.
        int32_t shown = 0, answered = 10;
        bool aborted = false;
        for (int32_t round = 0; round <= retries && shown != answered; ++round) {
            PromptOkId(factory ? kStrCountBlinks : kStrWatchLit);
            const int32_t blinks = Blink(&aborted);
            // Outside the factory the expected value is simply Yes, so one comparison serves both
            // modes: a count must equal the number typed in, and a light must be answered with
            // Yes.
            shown = factory ? blinks : int32_t(kAnswerYes);
            if (aborted || CheckTerminate()) {
                // A flag already set by Blink skips the post here; only a stop first noticed by
                // CheckTerminate is posted.
                if (!aborted) PostTestAborted();
                aborted = true;
                break;
            }
            answered = factory ? PromptNumberId(kStrEnterBlinks, true) : PromptYesNoId(kStrDidItLight, true);
        }
        // A stopped test still reports the blinks nobody confirmed.
        if (shown != answered) {
            dk_post_text(*this, kStrLedBlinkFailed);
            ReportPlainError(0, kDeviceTypeDiskette, 90, 0);
        } else if (!aborted) {
            // Needs both a matching answer and a run that was not stopped.
            ReportPassed();
        }
    }
    FreeMessageArea();
    return true;
}

// --- fast LED -------------------------------------------------------------------------

DisketteFastLEDTest::~DisketteFastLEDTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DisketteFastLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    const bool ok = dk_led_controls(*this, block_, spins_, 5);
    return Register(block_, kAllButUsers, 0, 1, 1, 0, kMultitaskStorage) && ok && base;
}

int32_t DisketteFastLEDTest::Blink(int32_t max, int32_t wait, bool* terminated) {
    blockiter::SeedRandomFromClock();
    // The remainder plus 1 gives 1 to max: with max 3, the remainders 0, 1 and 2 become 1, 2 and 3
    // blinks. max must be at least 1, since a zero would divide by zero; Execute sees to that.
    const int32_t n = blockiter::Random15() % max + 1;
    for (int32_t i = 0; i < n; ++i) {
        Zvx_OutportByte(kDorPort, kDorMotorA);
        Sleep(150);
        // Writing 0 clears the motor bit along with the other bits of kDorMotorA, which also holds
        // the controller in reset until the next write.
        Zvx_OutportByte(kDorPort, 0);
        // Checked after the light has been switched off, so a stop does not leave it lit.
        if (CheckTerminate()) {
            *terminated = true;
            return n;
        }
        // wait counts tenths of a second, so 5 means 500 ms. The padding after the loop takes wait
        // + 1 tenths for each blink not shown: with max 3, n 1 and wait 5 that is 2 * 6 * 100 =
        // 1200 ms.
        Sleep(static_cast<uint32_t>(wait) * 100);
    }
    // Every run lasts as long as the longest count would.
    Sleep(static_cast<uint32_t>((max - n) * (wait + 1)) * 100);
    return n;
}

bool DisketteFastLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    // Unlike DisketteLEDTest, this one does not go through StartTest, and the result of the start
    // does not decide whether the blinks run.
    DiagnosticTest::Execute(window, recordNumber);
    int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    int32_t max = spins_[1] ? spins_[1]->GetValue() : 3;
    int32_t wait = spins_[2] ? spins_[2]->GetValue() : 5;
    if (retries < 0) retries = 0;
    if (max < 1) max = 1;
    // Blink turns wait into an unsigned number of milliseconds, where a negative value would
    // become a very long sleep.
    if (wait < 0) wait = 0;
    int32_t shown = 0, answered = 10;
    bool terminated = false;
    for (int32_t round = 0; round <= retries && shown != answered; ++round) {
        PromptOkId(kStrCountBlinks);
        shown = Blink(max, wait, &terminated);
        if (terminated || CheckTerminate()) {
            terminated = true;
            // Blink only sets the flag and posts nothing, so the abort is posted here in both
            // cases.
            PostTestAborted();
            break;
        }
        answered = PromptNumberId(kStrEnterBlinks, true);
    }
    // A stopped round can match an older answer: if 3 blinks were answered with 2 and the next
    // round, drawn as 2, is stopped, shown equals answered. The flag tested below then keeps that
    // from being a pass.
    if (shown != answered) {
        dk_post_text(*this, kStrLedBlinkFailed);
        ReportPlainError(0, kDeviceTypeDiskette, 90, 0);
    } else if (!terminated) {
        ReportPassed();
    }
    FreeMessageArea();
    return true;
}

// --- format -------------------------------------------------------------------------------

bool FormatTest::Execute(plat::Window, int32_t) {
    dk_format_walk(*this, walk_, [&](uint8_t t, uint8_t h) {
        // The sector count comes from the drive's geometry, not from range_, which holds only
        // heads and tracks for this test.
        return disk_->DoFormat(static_cast<uint8_t>(endSector_), sectorSize_, t, h);
    });
    return true;
}

bool DisketteFormatTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return dk_register(*this, block_, range_, DiskRange::kHeadsTracks, kFactory, 0, 0, dk_interactive(GetLibrary()),
                       0, 0, base, [] { return true; });
}

bool DisketteFormatTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        sectorSize_ = 512;
        // The iterators must be in place before FormatTest::Execute, which does nothing without
        // them, and they are cleared again once the walk is over.
        walk_.HeadsTracks(range_, *this);
        FormatTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

// --- block tests --------------------------------------------------------------------------

bool SeqDisketteReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return dk_register(*this, block_, range_, DiskRange::kSequential, ZVX_UL_ALL, 1, 1, dk_interactive(GetLibrary()),
                       1, 1, base, [] { return true; });
}

bool SeqDisketteReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t es = endSector_;
        // The operator's last sector, or the drive's own when none is set, is adjusted to the
        // medium before the walk is built from it.
        const int32_t last = dk_end_sector(*this, range_.Value(DiskRange::kEndSector, es, es), true);
        walk_.Sequential(range_, *this, last);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

bool RandomDisketteReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // Registered for the long run but not for the quick one, unlike the sequential read, which is
    // in both.
    return dk_register(*this, block_, range_, DiskRange::kRandom, ZVX_UL_ALL, 0, 1, dk_interactive(GetLibrary()), 1,
                       1, base, [] { return true; });
}

bool RandomDisketteReadTest::Execute(plat::Window window, int32_t recordNumber) {
    if (StartTest(window, recordNumber)) {
        const int32_t es = endSector_, eh = endHead_, et = endTrack_;
        const int32_t last = dk_end_sector(*this, range_.Value(DiskRange::kEndSector, es, es), true);
        const float coverage = static_cast<float>(range_.Value(DiskRange::kPercentCov, 100, 100));
        // The three pointers are assigned directly below, so the walk is emptied first.
        walk_.Clear();
        walk_.sector = new blockiter::RandomIterator(last, static_cast<uint32_t>(es), 100.0f,
                                                     range_.Value(DiskRange::kStartSect, es, startSector_));
        // Heads are numbered from 0, so their count is the last head plus one: an end head of 1
        // gives 2. The chosen coverage applies to the tracks alone, while heads and sectors are
        // taken at 100 percent.
        walk_.head = new blockiter::RandomIterator(range_.Value(DiskRange::kEndHead, eh, eh),
                                                   static_cast<uint32_t>(eh + 1), 100.0f,
                                                   range_.Value(DiskRange::kStartHead, eh, startHead_));
        walk_.track = new blockiter::RandomIterator(range_.Value(DiskRange::kEndTrack, et, et),
                                                    static_cast<uint32_t>(et), coverage,
                                                    range_.Value(DiskRange::kStartTrack, et, startTrack_));
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return true;
}

SeqDisketteVerifyTest::~SeqDisketteVerifyTest() {
    delete block_;
    delete totalErrors_;
}

bool SeqDisketteVerifyTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // Must exist before dk_register runs, because the lambda adds it to the block between Begin
    // and End.
    totalErrors_ = new ZVXSpinButton(GetLibrary(), kKeyTotErrors);
    return dk_register(*this, block_, range_, DiskRange::kHeadsTracks, ZVX_UL_ALL, 1, 1, dk_interactive(GetLibrary()),
                       1, 1, base, [&] {
                           return totalErrors_ && totalErrors_->Add(kStrTotalErrorsTitle, 0, 0, 4, 0, 0, 10, kFactory);
                       });
}

bool SeqDisketteVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.HeadsTracks(range_, *this);
        SetAllowedErrors(totalErrors_ ? totalErrors_->GetValue() : 0);
        // The sector iterator is built only when errors are allowed. Its presence, together with
        // the allowance, makes VerifyTest read sector by sector; with 0 allowed, whole tracks are
        // verified.
        if (GetAllowedErrors() != 0)
            walk_.sector = new blockiter::SeqIncreasingIterator(1, static_cast<uint32_t>(endSector_), 1, 0);
        VerifyTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

bool SequentialDisketteWRCTest::CreateTestRecord() {
    block_ = new ZVXTestParametersRecord(GetLibrary());
    if (!block_ || !range_.Create(GetLibrary(), DiskRange::kSequential)) return false;
    bool ok = block_->Begin(GetTestId());
    // WRCTest adds its pattern controls to the block that is open at this moment, so the base call
    // has to come after Begin and before End, not first as in the other tests.
    ok = WRCTest::CreateTestRecord() && ok;
    ok = range_.Write(*this) && ok;
    ok = block_->End() && ok;
    return Register(block_, kFactory, 0, 0, dk_interactive(GetLibrary()), 0, kMultitaskStorage) && ok;
}

bool SequentialDisketteWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const int32_t es = endSector_;
        // The false leaves out the CheckMedia call, so the capacity is used without checking the
        // medium again here.
        const int32_t last = dk_end_sector(*this, range_.Value(DiskRange::kEndSector, es, es), false);
        walk_.Sequential(range_, *this, last);
        WRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

// --- three-mode format ----------------------------------------------------------------------

bool Japan3ModeTest::Execute(plat::Window, int32_t) {
    // The same walk as the plain format, so the handling of refusals, failures and stops is
    // shared; only the device call differs.
    dk_format_walk(*this, walk_, [&](uint8_t t, uint8_t h) {
        return disk_->DoFormatThreeMode(static_cast<uint8_t>(endSector_), bytesPerSector_, t, h);
    });
    return true;
}

bool Diskette3ModeTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // The interactive flag is fixed at 0 here instead of following the user level.
    return dk_register(*this, block_, range_, DiskRange::kHeadsTracks, kFactory, 0, 0, 0, 0, 0, base,
                       [] { return true; });
}

bool Diskette3ModeTest::Execute(plat::Window window, int32_t recordNumber) {
    if (StartTest(window, recordNumber)) {
        bytesPerSector_ = 512;
        walk_.HeadsTracks(range_, *this);
        Japan3ModeTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    // A failed start is not visible in this result, unlike in DisketteFormatTest.
    return true;
}
