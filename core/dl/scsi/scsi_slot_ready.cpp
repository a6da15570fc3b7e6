#include "scsi_slot_ready.h"

#include <algorithm>
#include <cstdio>

#include "scsi_array_device.h"
#include "block_random.h"
#include "scsi_key_prompt.h"
#include "zvx_eng.h"

using namespace scsimod;

namespace {

constexpr int kUnattendedAsks = 3;
constexpr uint32_t kMediaCheckMs = 5000;
constexpr unsigned char kAllSlots = 255;

enum : uint32_t {
    kQueryingDriveText = 2011,
    kSecondsTitle = 2251,
    kSecondsKey = 7595,
    kBackplaneLedClass = 8300,
};

}  // namespace

// --- the backplane's LEDs -------------------------------------------------------

bool ScsiBackPlaneLEDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return RegisterStorageRecord(nullptr, {.interactive = true, .media = false});
}

int32_t ScsiBackPlaneLEDTest::AskKey(plat::Window window, uint32_t last_key) {
    char title[80] = {};
    GetLibrary()->LoadModuleString(kBackplaneLedClass, title, sizeof title);
    KeyPrompt prompt;
    prompt.title = title;
    prompt.text = prompt_;
    prompt.first = '0';
    prompt.last = last_key;
    prompt.stop = [this] { return CheckTerminate() != 0; };
    prompt.shown = [this] { PostProgress(50, kEveryLevel); };
    const int32_t key = RunKeyPrompt(prompt, window);
    PostProgress(100, kEveryLevel);
    return key;
}

bool ScsiBackPlaneLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    prompt_[0] = '\0';
    DiagnosticTest::Execute(window, recordNumber);
    auto* d = static_cast<BackplaneDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kBackplaneLedTestNumber);
    VslSCSI* unit = d->Unit();
    SENSE_AREA sense{};
    if (!unit || !unit->IsAnyLED(&sense)) {
        ReportResult(0, family, kBackplaneLedTestNumber, kCodeNoHotPlugDrive);
        FreeMessageArea();
        return false;
    }
    AcquireTestWindow();
    int32_t result = 0;
    std::snprintf(prompt_, sizeof prompt_, "%s",
                  "Please key 0, 1 or 2\n\n0 - Hot Plug Hard Drive LEDs OFF\n1 - Hot Plug Hard Drive LEDs ON\n"
                  "2 - Hot Plug Hard Drive LEDs BLINKING");
    blockiter::SeedRandomFromClock();
    const int r = blockiter::Random15() % 2;
    uint16_t code = r == 0 ? kCodeLedsNotBlinking : kCodeLedsNotSolid;
    if (r == 0) unit->SetLED(kAllSlots, 3, 3, 3, &sense);
    else unit->SetLED(kAllSlots, 7, 7, 7, &sense);
    // A window closed without a key is no answer at all: the phase fails.
    int32_t key = AskKey(window, '2');
    unit->RestoreLED(kAllSlots, &sense);
    if (CheckTerminate()) {
        result = -1;
    } else if ((r == 0 && key == '2') || (r == 1 && key == '1')) {
        blockiter::SeedRandomFromClock();
        const int r2 = blockiter::Random15() % 2;
        std::snprintf(prompt_, sizeof prompt_, "%s",
                      r2 == 0 ? "Please key 0, or 1\n\n0 - Hot Plug Hard Drive LEDs are Green, Green, Amber\n"
                                "1 - Hot Plug Hard Drive LEDs are NOT Green, Green, Amber"
                              : "Please key 0, or 1\n\n1 - Hot Plug Hard Drive LEDs are Green, Green, Amber\n"
                                "0 - Hot Plug Hard Drive LEDs are NOT Green, Green, Amber");
        code = kCodeLedsNotGreenGreenAmber;
        unit->SetLED(kAllSlots, 7, 7, 7, &sense);
        key = AskKey(window, '1');
        unit->RestoreLED(kAllSlots, &sense);
        if (CheckTerminate()) result = -1;
        else result = key == '0' + r2 ? 1 : 0;
    }
    ReleaseTestWindow();
    ReportResult(result, family, kBackplaneLedTestNumber, code);
    FreeMessageArea();
    return result > 0;
}

// --- the slot check -----------------------------------------------------------------

TestSlotRdy::~TestSlotRdy() {
    delete parameters_;
    delete seconds_;
}

bool TestSlotRdy::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    seconds_ = new ZVXSpinButton(lib, kSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool TestSlotRdy::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    auto* d = static_cast<CissPhysicalDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    const uint32_t wait = static_cast<uint32_t>(std::max(seconds_ ? seconds_->GetValue() : 10, 0)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    Sleep(wait);
    d->SetMediaGeometry(0, 0);
    if (IsVerifyMediaChecked()) {
        result = VerifyMediaType(kMediaCheckMs) ? 1 : 0;
        if (!result) code = kCodeWrongMedia;
    }
    if (result == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        PostProgress(50, kEveryLevel);
        AcquireTestWindow();
        // A stop request ends the prompts at once; an unattended run gives
        // up after a few asks (and at once at the key window) instead of
        // waiting for an operator who is not there.
        d->SetStopCheck([this](int asked) {
            return CheckTerminate() != 0 || (!IsInteractive() && asked >= kUnattendedAsks);
        });
        if (d->TestSlotReady(wait, &sense, window) != 1) {
            result = 0;
            code = kCodeNotReady;
        }
        d->SetStopCheck(nullptr);
        ReleaseTestWindow();
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return result > 0;
}

// --- the array drive's self-test -----------------------------------------------------

EOSTRAIDTest::~EOSTRAIDTest() { delete own_parameters_; }

bool EOSTRAIDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    own_parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*own_parameters_, Param::Framed(0, 0, {}));
    return RegisterStorageRecord(own_parameters_, {.media = false, .multiTaskMask = kStorageCategory}) && ok;
}
