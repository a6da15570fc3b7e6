/*
 * Stops the drive, leaves it stopped for six seconds, starts it and times how long it takes to
 * become ready. One result value steers the sequence: each later step runs only while it is 1, 0
 * is a failure with its code, and -1 is a run that was skipped or stopped. Every path ends in the
 * same report.
 */
#include "scsi_spindown.h"

#include <algorithm>

#include "platform/clock.h"
#include "scsi_hard_disk_device.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kTryForMs = 3000;
constexpr uint32_t kTryAgainMs = 100;
constexpr uint32_t kSpunDownMs = 6000;
constexpr uint32_t kReadyPollMs = 500;

enum : uint32_t {
    kSpinupTimeTitle = 3052,
    kSpinningDownText = 3054,
    kSpinningUpText = 3055,
    kSpinDownSkippedText = 3058,
    kSpinupTimeKey = 7602,
};

// Repeats the command until it passes or the time is up, a short pause between tries.
template <class Command>
bool try_for(uint32_t ms, Command command) {
    const uint64_t start = plat::tick_count64();
    for (;;) {
        // The command comes before the clock, so it is tried at least once even with a time of 0,
        // and a try already under way is not cut short.
        if (command()) return true;
        if (plat::tick_count64() > start + ms) return false;
        plat::sleep_ms(kTryAgainMs);
    }
}

}  // namespace

SpindownTest::~SpindownTest() {
    delete parameters_;
    delete spinup_;
}

bool SpindownTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    spinup_ = new ZVXSpinButton(lib, kSpinupTimeKey);
    const std::vector<Param> entries = {
        Param::Retry(kHidden),
        Param::Spin(spinup_, kSpinupTimeTitle, 10, 90, 30, 30, 10, kEveryLevel),
    };
    const bool ok = WriteParameterBlock(*parameters_, entries);
    // It runs alone: a stopped spindle would fail any test beside it.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .multiThread = false}) && ok;
}

bool SpindownTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    auto* d = static_cast<HardDiskDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kSpindownTestNumber);
    // Clamped again to the control's own limits, so a value of 5 from elsewhere becomes 10 and the
    // drive gets 10000 ms.
    const uint32_t limit = static_cast<uint32_t>(std::clamp(spinup_->GetValue(), 10, 90)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    FlushWindowsCache();
    PostProgress(33, kEveryLevel);
    PostStatusLineId(kSpinningDownText, kEveryLevel, true);
    bool refused = false;
    if (!try_for(kTryForMs, [&] {
            // A refusal by the write gate also ends the tries, since repeating cannot change it.
            // try_for then returns true, which is why the condition has to look at the refused
            // flag as well.
            const bool done = d->SpinDown(&sense) == ZVX_SCSI_DONE;
            refused = !done && RefusedByWriteGate(sense);
            return done || refused;
        }) || refused) {
        result = 0;
        code = kCodeSpinDownFailed;
    }
    if (refused) {
        // A disk in use (a mounted file system, swap, the system disk) or one
        // not named for changes is never stopped.
        PostReason(ModuleString(kSpinDownSkippedText));
        // Replaces the 0 set just above, so a refusal is not reported as a failed drive, and the
        // start and ready steps are passed over.
        result = -1;
    }
    if (result == 1) {
        PostProgress(66, kEveryLevel);
        Sleep(kSpunDownMs);
        PostStatusLineId(kSpinningUpText, kEveryLevel, true);
        if (!try_for(kTryForMs, [&] { return d->SpinUp(&sense) == ZVX_SCSI_DONE; })) {
            result = 0;
            code = kCodeSpinUpFailed;
        }
    }
    // The limit is counted from the accepted start command; time spent getting that command
    // through is not part of it.
    if (result == 1 && d->WaitUntilReady(limit, kReadyPollMs, &sense) != ZVX_SCSI_DONE) {
        result = 0;
        code = kCodeSpinUpTooSlow;
    }
    // A stop request only turns a pass into -1; a failure already found is kept.
    if (result == 1 && CheckTerminate()) result = -1;
    ReportBlockResult(result, family, kSpindownTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
