/*
 * Polls the four upper bits of the game port until they are all low, then until they are all high.
 * Execute repeats that check as often as the retry setting allows, prompting the operator between
 * attempts, and takes the result, key 3 and the error bit of the last attempt into the joystick
 * report. CreateTestRecord builds the retry and removal settings that Execute reads; without a
 * retry control Execute assumes one retry.
 */
#include "input_joystick_loopback.h"

#include "input_device.h"
#include "input_lookup.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kGamePort = 0x201;
constexpr uint32_t kPhaseMs = 5000;
constexpr uint32_t kReadsPerYield = 10;
enum : uint32_t {
    IDS_NAME_REMOVAL = 7067, IDS_TITLE_REMOVAL = 2167,
    IDS_VERIFY_LOOPBACK = 2016, IDS_TESTING_BUTTON_LINES = 2023, IDS_REMOVE_LOOPBACK = 2030,
};

// The button lines are bits 4 to 7, so a value below 16 has all four at 0 (0x0F passes, 0x10 does
// not) and 240 or more has all four at 1, whatever the lower bits hold.
bool AllLow(uint8_t v) { return v < 16; }
bool AllHigh(uint8_t v) { return v >= 240; }

}  // namespace

bool JoystickLoopbackTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The call stands before && so that it still runs after an earlier step has failed.
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = AddCheck(removalPrompt_, IDS_NAME_REMOVAL, IDS_TITLE_REMOVAL, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .parameterOffset = parameters_->GetOffset()}) && result;
}

uint8_t JoystickLoopbackTest::ReadUntil(uint16_t port, bool high) {
    const uint32_t start = plat::tick_count();
    uint8_t value = Zvx_InportByte(port);
    for (uint32_t reads = 1; !(high ? AllHigh(value) : AllLow(value)); ++reads) {
        // The unsigned difference stays right when the tick count wraps past zero.
        if (plat::tick_count() - start >= kPhaseMs) break;
        // A short yield now and then, so the busy poll leaves the processor
        // to others (and a test clock moves).
        if (reads % kReadsPerYield == 0) plat::sleep_ms(1);
        value = Zvx_InportByte(port);
    }
    return value;
}

int32_t JoystickLoopbackTest::TestButtonLines(uint16_t* key3, uint32_t* errorBit) {
    PostStatusLineId(IDS_TESTING_BUTTON_LINES, -1, true);
    uint8_t value = ReadUntil(kGamePort, false);
    if (!AllLow(value)) {
        // A base of 0 means no other port was found, and the first reading stands. Each port tried
        // may take the full 5 seconds.
        if (const uint16_t other = FindGamePortBase(*GetLibrary()); other != 0) value = ReadUntil(other, false);
    }
    if (value & 0xF0) {
        *key3 = kErrButtonsNotLow;
        // The lowest failing line is the one reported: for 0xA0, bits 5 and 7 are high and
        // errorBit becomes 5.
        for (uint32_t bit = 4; bit < 8; ++bit)
            if (value & (1u << bit)) {
                *errorBit = bit;
                break;
            }
        return 0;
    }
    value = ReadUntil(kGamePort, true);
    if ((value & 0xF0) != 0xF0) {
        if (const uint16_t other = FindGamePortBase(*GetLibrary()); other != 0) value = ReadUntil(other, true);
    }
    if ((value & 0xF0) == 0xF0) return 1;
    *key3 = kErrButtonsNotHigh;
    for (uint32_t bit = 4; bit < 8; ++bit)
        if (!(value & (1u << bit))) {
            *errorBit = bit;
            break;
        }
    return 0;
}

bool JoystickLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    uint32_t errorBit = 0;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    int32_t result = 0;
    // With 2 retries there are up to 3 attempts; a pass (1) or a stop request (-1) ends the loop
    // early.
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        result = TestButtonLines(&key3, &errorBit);
        if (result == 0 && i < retries) PromptOkId(IDS_VERIFY_LOOPBACK);
        if (CheckTerminate()) result = -1;
    }
    if (removalPrompt_ && removalPrompt_->IsChecked()) PromptOkId(IDS_REMOVE_LOOPBACK);
    ReportJoystickResult(result, key1, kJoystickLoopbackKey2, key3, errorBit);
    FreeMessageArea();
    return result > 0;
}
