/*
 * Holds the pieces the diskette tests build on: posting a text both ways, walking tracks and heads
 * through a caller's format function, choosing the end sector and building the LED controls. The
 * walk turns each format result into progress lines, an error event or a stop, recorded in the
 * outcome that WalkWrites receives.
 */
#include "disk_diskette_common.h"

#include <cstdio>
#include <string>

#include "disk_text.h"
#include "dl_error_list.h"

namespace {

enum : uint32_t {
    kStrTrackHead = 2032,
    kStrBlinksTitle = 2046,
    kStrWaitTitle = 2217,
    kStrFormatError = 2402,
    kStrBiosCodeText = 2408,
    kKeyWaitTime = 7218,
    kKeyMaxBlinks = 7322,
    kLabelBiosCode = 7320,
};

}  // namespace

void PostDisketteText(DiagnosticTest& t, uint32_t id) {
    const std::string s = disktext::Text(t.GetLibrary(), id);
    t.PostStatusTty(s.c_str(), kDLAllLevels);
    t.PostStatusLine(s.c_str(), kDLAllLevels, true);
}

bool DisketteInteractive(const DiagnosticLibrary* library) {
    return (library->GetUserLevel() & kDiskFactoryLevels) == 0;
}

void DisketteFormatWalk(DiskBaseTest& test, DiskWalk& walk, const std::function<bool(uint8_t, uint8_t)>& format) {
    DiskDevice* d = test.GetDiskDevice();
    if (d->IsMegaIde()) {
        test.ReportPassed();
        return;
    }
    // Without both a track and a head iterator there is nothing to walk, and no result is reported
    // here.
    if (!walk.track || !walk.head) return;
    uint8_t probe[512];
    d->DoRead(1, 1, 1, 3, probe);
    const std::string where = disktext::Text(test.GetLibrary(), kStrTrackHead);
    DiskBaseTest::WalkOutcome o;
    test.WalkWrites(walk, false, o, [&](uint32_t t, uint32_t h, uint32_t) {
        const bool ok = format(static_cast<uint8_t>(t), static_cast<uint8_t>(h));
        char line[96];
        std::snprintf(line, sizeof line, where.c_str(), t, h);
        test.PostStatusLine(line, kDLAllLevels, false);
        if (!ok) {
            // A refusal by the gate is recorded apart from a drive failure, so no format error is
            // posted for it.
            if (DiskBaseTest::GateRefused()) {
                o.refused = true;
                return false;
            }
            const std::string f = disktext::Format(test.GetLibrary(), kStrFormatError, t, h);
            test.PostStatusTty(f.c_str(), kDLAllLevels);
            test.PostStatusLine(f.c_str(), kDLAllLevels, true);
            // The event carries the device's last status. Without a list no event is made, but the
            // walk still ends as failed.
            VErrorEventList* list = test.GetErrorEventList();
            if (VErrorClass* e = list ? list->NewError(d->GetDeviceType(), kDiskKeyMedia, 11) : nullptr) {
                e->AddUnsignedItem8ById(kLabelBiosCode, kStrBiosCodeText, d->GetLastStatus(), 1);
                test.PostError(e);
            }
            o.failed = true;
            return false;
        }
        o.terminated = test.CheckTerminate();
        return !o.terminated;
    });
}

// An end of 18 becomes 9 for a 720 KB medium. With check set, a failed CheckMedia returns the end
// unchanged.
int32_t DisketteEndSector(DiskBaseTest& test, int32_t end, bool check) {
    if (test.GetEndSector() <= 9) return end;
    if (check && !test.CheckMedia()) return end;
    return test.GetDiskDevice()->GetDisketteCapacity() == 720 ? end / 2 : end;
}

bool DisketteLedControls(DiagnosticTest& test, ZVXTestParametersRecord*& block, ZVXSpinButton* (&spins)[3],
                         int32_t wait) {
    block = new ZVXTestParametersRecord(test.GetLibrary());
    spins[0] = new ZVXSpinButton(test.GetLibrary(), kKeyDisketteMaxRetries);
    spins[1] = new ZVXSpinButton(test.GetLibrary(), kKeyMaxBlinks);
    spins[2] = new ZVXSpinButton(test.GetLibrary(), kKeyWaitTime);
    bool ok = block->Begin(test.GetTestId());
    // ok comes last in each condition so that every control is still added after an earlier one
    // fails.
    ok = spins[0]->Add(kStrDisketteRetriesTitle, 0, 0, 10, 1, 1, 10, kDLAllLevels) && ok;
    ok = spins[1]->Add(kStrBlinksTitle, 0, 1, 9, 3, 3, 10, kDLAllLevels) && ok;
    ok = spins[2]->Add(kStrWaitTitle, 0, 1, 10, wait, wait, 10, kDLAllLevels) && ok;
    return block->End() && ok;
}
