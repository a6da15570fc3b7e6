#include "scsi_spindown.h"

#include <algorithm>
#include <cstdio>

#include "scsi_hard_disk_device.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kTryForMs = 3000;
constexpr uint32_t kTryAgainMs = 100;
constexpr uint32_t kSpunDownMs = 6000;
constexpr uint32_t kReadyPollMs = 500;
constexpr uint32_t kSelfTestSettleMs = 16000;
constexpr uint32_t kSleepStepMs = 2000;
constexpr uint32_t kDefaultSelfTestMinutes = 50;
constexpr uint32_t kUnreadableResult = 99;
constexpr unsigned short kDefectBufferBytes = 3000;
constexpr uint8_t kPhysicalSectorFormat = 5;

enum : uint32_t {
    kTestFailedText = 2037,
    kSpinupTimeTitle = 3052,
    kMaxDefectsTitle = 3053,
    kSpinningDownText = 3054,
    kSpinningUpText = 3055,
    kSelfTestTimeoutText = 3056,
    kRetrievingDefectsText = 3057,
    kSpinDownSkippedText = 3058,
    kSelfTestResultLabel = 3059,
    kVendorSecondsLabel = 3060,
    kAllowedMinutesLabel = 3061,
    kPercentLabel = 3062,
    kDefectsAllowedLabel = 3063,
    kDefectsFoundLabel = 3064,
    kSpinupTimeKey = 7602,
    kMaxDefectsKey = 7603,
    kSelfTestResultKey = 7604,
    kVendorSecondsKey = 7605,
    kAllowedMinutesKey = 7606,
    kPercentKey = 7607,
    kDefectsAllowedKey = 7608,
    kDefectsFoundKey = 7609,
};

std::string module_text(const DiagnosticLibrary* lib, uint32_t id) {
    char text[512] = {};
    lib->LoadModuleString(id, text, sizeof text);
    return text;
}

// Repeats the command until it passes or the time is up, a short pause between tries.
template <class Command>
bool try_for(uint32_t ms, Command command) {
    const uint64_t start = plat::tick_count64();
    for (;;) {
        if (command()) return true;
        if (plat::tick_count64() > start + ms) return false;
        plat::sleep_ms(kTryAgainMs);
    }
}

HardDiskDevice* hard_disk(const MediaBaseTest& t) { return static_cast<HardDiskDevice*>(t.GetStorageDevice()); }

// The failed report with values of its own: the error record, posted.
template <class AddItems>
void post_failure(StorageTest& t, uint16_t family, uint16_t number, uint16_t code, AddItems add) {
    t.PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = t.GetErrorEventList();
    VErrorClass* record = list ? list->NewError(family, number, code) : nullptr;
    if (!record) return;
    add(*record);
    t.PostStatusLineId(kTestFailedText, kEveryLevel, true);
    t.PostError(record);
}

}  // namespace

// --- the device's self-test operations -------------------------------------

int HardDiskDevice::GetSelfTestTime(uint32_t* seconds, uint32_t* minutes) {
    unsigned char page[255] = {};
    SENSE_AREA sense{};
    const int status = drive_ ? drive_->ModeSense(page, sizeof page, 0x0A, true, &sense) : NotSupported(&sense);
    const uint32_t s = status == ZVX_SCSI_DONE ? uint32_t(page[14]) << 8 | page[15] : 0;
    *seconds = s;
    *minutes = s ? std::max<uint32_t>((s + s / 2) / 60, 2) : kDefaultSelfTestMinutes;
    return status;
}

int HardDiskDevice::StartSelfTest(SENSE_AREA* sense) {
    return drive_ ? drive_->SendDiagnostic(0x40, sense) : NotSupported(sense);
}

int HardDiskDevice::AbortSelfTest(SENSE_AREA* sense) {
    return drive_ ? drive_->SendDiagnostic(0x80, sense) : NotSupported(sense);
}

int HardDiskDevice::GetSelfTestProgress(uint32_t* percent) {
    unsigned char sense[200] = {};
    const int status = drive_ ? drive_->RequestSense(sense, sizeof sense) : ZVX_SCSI_ERROR;
    const uint32_t fraction = uint32_t(sense[16]) << 8 | sense[17];
    const double p = fraction * 100.0 / 65536.0;
    *percent = fraction == 0 ? 0 : p >= 99.5 ? 100 : static_cast<uint32_t>(p);
    return status;
}

uint32_t HardDiskDevice::GetSelfTestResult() {
    if (!drive_) return kUnreadableResult;
    unsigned char log[2048] = {};
    SENSE_AREA sense{};
    if (drive_->LogSense(log, sizeof log, 1, 0x10, 1, &sense) != ZVX_SCSI_DONE &&
        drive_->LogSense(log, sizeof log, 1, 0x10, 0, &sense) != ZVX_SCSI_DONE)
        return kUnreadableResult;
    return log[0] == 0x10 ? log[8] & 0x0F : kUnreadableResult;
}

// --- Spindown Test ------------------------------------------------------------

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
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .multiThread = false}) && ok;
}

bool SpindownTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    HardDiskDevice* d = hard_disk(*this);
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kSpindownTestNumber);
    const uint32_t limit = static_cast<uint32_t>(std::clamp(spinup_->GetValue(), 10, 90)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    FlushWindowsCache();
    PostProgress(33, kEveryLevel);
    PostStatusLineId(kSpinningDownText, kEveryLevel, true);
    bool refused = false;
    if (!try_for(kTryForMs, [&] {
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
        const std::string why = module_text(GetLibrary(), kSpinDownSkippedText);
        PostStatusLine(why.c_str(), kEveryLevel, true);
        PostLogText(why.c_str(), kEveryLevel);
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
    if (result == 1 && d->WaitUntilReady(limit, kReadyPollMs, &sense) != ZVX_SCSI_DONE) {
        result = 0;
        code = kCodeSpinUpTooSlow;
    }
    if (result == 1 && CheckTerminate()) result = -1;
    ReportBlockResult(result, family, kSpindownTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- Extended Offline SelfTest ------------------------------------------------

EOSTTest::~EOSTTest() { delete parameters_; }

bool EOSTTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, {Param::Retry(kHidden)});
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kEveryLevel), .media = false}) && ok;
}

bool EOSTTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    HardDiskDevice* d = hard_disk(*this);
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kEostTestNumber);
    enum class State { kRunning, kPassed, kAborted, kFailed } state = State::kRunning;
    SENSE_AREA sense{};
    uint16_t code = 0;
    uint32_t seconds = 0, allowed = 0, percent = 0, result_byte = 0;
    bool started = false;
    auto timeout_line = [&](uint32_t remaining) {
        char line[128];
        std::snprintf(line, sizeof line, module_text(GetLibrary(), kSelfTestTimeoutText).c_str(), remaining);
        PostStatusLine(line, kEveryLevel, true);
    };
    if (d->GetSelfTestTime(&seconds, &allowed) != ZVX_SCSI_DONE || allowed == 0) {
        code = kCodeSelfTestUnreadable;
        state = State::kFailed;
    }
    uint32_t remaining = allowed, elapsed_minutes = 0, elapsed_seconds = 0, interval = 60;
    if (state == State::kRunning) {
        PostProgress(1, kEveryLevel);
        Sleep(kSelfTestSettleMs);
        if (CheckTerminate()) state = State::kAborted;
    }
    if (state == State::kRunning) {
        started = d->StartSelfTest(&sense) == ZVX_SCSI_DONE;
        if (!started) {
            d->AbortSelfTest(nullptr);
            started = d->StartSelfTest(&sense) == ZVX_SCSI_DONE;
        }
        if (started) {
            PostProgress(2, kEveryLevel);
            timeout_line(remaining);
        } else {
            code = kCodeSelfTestNotStarted;
            state = State::kFailed;
        }
    }
    while (state == State::kRunning) {
        for (uint32_t slept = 0; slept < interval * 1000 && !CheckTerminate(); slept += kSleepStepMs)
            Sleep(std::min(kSleepStepMs, interval * 1000 - slept));
        const bool read = d->GetSelfTestProgress(&percent) == ZVX_SCSI_DONE;
        elapsed_seconds += interval;
        if (elapsed_seconds >= 60) {
            elapsed_seconds = 0;
            ++elapsed_minutes;
            if (remaining) --remaining;
            if (percent >= 70) interval = 30;
            if (percent >= 90) interval = 10;
        }
        if (read) {
            PostProgress(static_cast<int32_t>(std::min(percent, 100u)), kEveryLevel);
            timeout_line(remaining);
        } else {
            code = kCodeSelfTestUnreadable;
            state = State::kFailed;
        }
        if (state == State::kRunning && elapsed_minutes >= allowed) {
            code = kCodeSelfTestTooLong;
            state = State::kFailed;
        }
        if (state == State::kRunning && CheckTerminate()) state = State::kAborted;
        if (state != State::kRunning) {
            d->AbortSelfTest(nullptr);
            break;
        }
        result_byte = d->GetSelfTestResult();
        if (result_byte == 0) state = State::kPassed;
        else if (result_byte == 1 || result_byte == 2) state = State::kAborted;
        else if (result_byte >= 3 && result_byte <= 7) code = kCodeSelfTestError, state = State::kFailed;
        else if (result_byte == kUnreadableResult) code = kCodeSelfTestUnreadable, state = State::kFailed;
    }
    // A failure stays a failure whether or not the drive ever showed a percent.
    if (state == State::kPassed || state == State::kAborted) {
        ReportBlockResult(state == State::kPassed ? 1 : -1, family, kEostTestNumber, code, sense, -1, 0, 0);
    } else {
        post_failure(*this, family, kEostTestNumber, code, [&](VErrorClass& r) {
            if (code == kCodeSelfTestError)
                r.AddUnsignedItem8ById(kSelfTestResultKey, kSelfTestResultLabel, static_cast<uint8_t>(result_byte), 1);
            if (code == kCodeSelfTestTooLong) {
                r.AddUnsignedItemById(kVendorSecondsKey, kVendorSecondsLabel, seconds, 0);
                r.AddUnsignedItemById(kAllowedMinutesKey, kAllowedMinutesLabel, allowed, 0);
                r.AddUnsignedItemById(kPercentKey, kPercentLabel, percent, 0);
            }
        });
    }
    FreeMessageArea();
    return true;
}

// --- Grown Defects Test -------------------------------------------------------

GrownDefectsTest::~GrownDefectsTest() {
    delete parameters_;
    delete allowed_;
}

bool GrownDefectsTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    allowed_ = new ZVXSpinButton(lib, kMaxDefectsKey);
    const std::vector<Param> entries = {
        Param::Retry(kHidden),
        Param::Spin(allowed_, kMaxDefectsTitle, 0, 20, 5, 5, 10, kEveryLevel),
    };
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .media = false}) && ok;
}

bool GrownDefectsTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    HardDiskDevice* d = hard_disk(*this);
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kGrownDefectsTestNumber);
    const uint32_t allowed = static_cast<uint32_t>(std::clamp(allowed_->GetValue(), 0, 20));
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    uint32_t found = 0;
    PostProgress(33, kEveryLevel);
    CheckTerminate();
    PostStatusLineId(kRetrievingDefectsText, kEveryLevel, true);
    unsigned char list[kDefectBufferBytes] = {};
    if (d->ReadDefectData(list, sizeof list, kPhysicalSectorFormat, false, true, &sense) != ZVX_SCSI_DONE) {
        result = 0;
        code = kCodeDefectListFailed;
    } else {
        PostProgress(66, kEveryLevel);
        CheckTerminate();
        // The list's own length, whatever part of it the buffer holds.
        found = (uint32_t(list[2]) << 8 | list[3]) / 8;
        if (found > allowed) {
            result = 0;
            code = kCodeDefectsExceeded;
        }
    }
    if (code == kCodeDefectsExceeded) {
        post_failure(*this, family, kGrownDefectsTestNumber, code, [&](VErrorClass& r) {
            r.AddUnsignedItem16ById(kDefectsAllowedKey, kDefectsAllowedLabel, static_cast<uint16_t>(allowed), 0);
            r.AddUnsignedItem16ById(kDefectsFoundKey, kDefectsFoundLabel, static_cast<uint16_t>(found), 0);
        });
    } else {
        ReportBlockResult(result, family, kGrownDefectsTestNumber, code, sense, -1, 0, 0);
    }
    FreeMessageArea();
    return true;
}
