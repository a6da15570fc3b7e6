/*
 * Blinks the keyboard's lock LEDs from a second thread while the operator is asked about them, and
 * turns the answer into a test result. Execute repeats BlinkAndAsk until a Yes, a termination or
 * the end of the retries. The two threads share one flag, g_blink.
 */
#include "input_keyboard_led.h"

#include <atomic>

#include "input_device.h"
#include "input_window.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/sync.h"
#include "zvx_util.h"

namespace {

enum : uint32_t { IDS_ALL_LEDS = 2004, IDS_TESTING_LEDS = 2015 };
constexpr int32_t kOperatorYes = 11;
constexpr uint32_t kBlinkStepMs = 500;

std::atomic<uint8_t> g_blink{0};

void PressAndRelease(uint8_t key, uint8_t scan) {
    plat::keybd_event(key, scan, plat::kKeyEventExtendedKey);
    plat::keybd_event(key, scan, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

// Flips all three locks once. The blink thread calls it in pairs, so the second call undoes the
// first and whole rounds leave the lock states as they were.
void BlinkStep() {
    ToggleNumLock();
    PressAndRelease(kVkCapital, 0x3A);
    PressAndRelease(kVkScroll, 0x46);
    plat::sleep_ms(kBlinkStepMs);
}

// At least one round, so the LEDs have changed once whenever the answer
// comes.
uint32_t BlinkLedsThread() {
    do {
        BlinkStep();
        BlinkStep();
    } while (g_blink.load());
    return 0;
}

}  // namespace

void ToggleNumLock() {
    // Bit 0x20 of the byte at 0040:0017 is the BIOS's NumLock state.
    if (GetWindowsVersion() == 1)
        Zvx_PokeByte(0x40, 0x17, static_cast<uint8_t>(Zvx_PeekByte(0x40, 0x17) ^ 0x20));
    PressAndRelease(kVkNumLock, 0x45);
}

bool KeyboardFullLEDTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0x0C, .interactive = true, .parameterOffset = parameters_->GetOffset()}) && result;
}

int32_t KeyboardFullLEDTest::BlinkAndAsk(uint16_t* key3) {
    // Set before the thread starts, or the thread could read 0 and stop after one round.
    g_blink = 1;
    const plat::Handle thread = plat::create_thread([] { return BlinkLedsThread(); }, false);
    const int32_t answer = PromptYesNoId(IDS_ALL_LEDS, true);
    // The flag is read after both steps of a round, so the wait below can take about a second.
    g_blink = 0;
    // The blink thread ends after its current step; it is waited for, so it
    // never outlives the module that holds its code.
    if (thread) {
        plat::wait_for(thread, plat::kInfinite);
        plat::close_handle(thread);
    }
    if (answer == kOperatorYes) return 1;
    *key3 = kErrLedFailure;
    return 0;
}

bool KeyboardFullLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    PostStatusLineId(IDS_TESTING_LEDS, -1, true);
    int32_t result = 0;
    // A retries value of 2 allows three rounds, i = 0 to 2. A termination replaces even a Yes with
    // -1.
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        result = BlinkAndAsk(&key3);
        if (CheckTerminate()) result = -1;
    }
    ReportTestResult(result, key1, kLedTestKey2, key3);
    FreeMessageArea();
    return result > 0;
}

