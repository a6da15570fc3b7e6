/*
 * Builds the test tree's entries for keyboards, mice and joysticks and switches a keyboard's lock
 * keys. A device adds its own node when constructed; its Identify then lists the candidate tests
 * as rows and passes them to CreateTests, which numbers, makes, stores and records those that fit.
 * Whether the input driver is open is read while the rows are built, so the driver handle has to
 * be set before Identify runs.
 */
#include "input_devices.h"

#include "dl_test_base.h"
#include "collapse_test.h"
#include "full_keyboard_test.h"
#include "joystick_tests.h"
#include "key_tests.h"
#include "mouse_tests.h"
#include "rotation_test.h"
#include "scroll_tests.h"
#include "key_layout_tests.h"
#include "keyboard_led_test.h"
#include "mouse_draw_test.h"
#include "input_ids.h"
#include "platform/input.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kBdaSegment = 0x40, kBdaKeyboardFlags = 0x17;
constexpr uint16_t kFlagScroll = 0x10, kFlagNum = 0x20, kFlagCaps = 0x40;
constexpr uint8_t kVkNumLock = 0x90, kVkScroll = 0x91, kVkCapital = 0x14;
constexpr uint8_t kScanNumLock = 0x45, kScanScroll = 0x46, kScanCapsLock = 0x3A;

// The value 1 is taken as Windows 9x, where the full keyboard test is offered only with the input
// driver open.
bool IsWin9x() { return GetWindowsVersion() == 1; }

}  // namespace

InputDevice::InputDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    // The record starts zeroed, so fields not set below are zero. The node's parent is the record
    // index handed to the constructor.
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kInputCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = GetTitleHandle();
    record.DataItem = GetDescriptionHandle();
    record.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

// The base step's result is not used. A row that does not fit or has no maker is skipped before a
// test id is asked for, so it uses up no id.
bool InputDevice::CreateTests(const TestRow* rows, size_t count) {
    DiagnosticDevice::Identify();
    bool result = false, created = false, wanting = false;
    for (size_t i = 0; i < count; ++i) {
        const TestRow& row = rows[i];
        if (!row.fits || !row.make) continue;
        const int32_t id = GetNextTestId();
        if (id < 0) {
            // A lack of ids or a maker that returns null is remembered, and the loop goes on to
            // the remaining rows.
            wanting = true;
            continue;
        }
        DiagnosticTest* test = row.make(row.nameId, TestKeywordId(row.nameId), id, this);
        if (!test) {
            wanting = true;
            continue;
        }
        // The test is stored under its id first, because CreateTestRecord is given nothing but
        // that id.
        SetTest(test, id);
        result = CreateTestRecord(id);
        created = true;
    }
    // With no test created, the answer depends on the reason: if no row fitted, wanting is still
    // false and the result is true; if one row fitted but got a negative id, the result is false.
    return created ? result : !wanting;
}

bool KeyboardDevice::Identify() {
    // Off Windows 9x the full keyboard test fits even without the driver; the single key and
    // collapse tests need the driver on every system.
    const bool driver = GetDriverHandle() != kInputNoDriver;
    const TestRow rows[] = {
        {IDS_FULL_KEYBOARD_TEST, driver || !IsWin9x(), MakeFullKeyboardTest},
        {IDS_KEYPRESS_TEST, true, MakeKeyPressTest},
        {IDS_NAVIGATION_KEYS_TEST, true, MakeNavigationKeysTest},
        {IDS_FULL_LED_TEST, true, MakeKeyboardFullLEDTest},
        {IDS_PROGRAMMABLE_KEYS_TEST, true, MakeProgrammableKeysTest},
        {IDS_SINGLE_KEY_TEST, driver, MakeSingleKeyTest},
        {IDS_COLLAPSE_TEST, driver, MakeCollapseTest},
        {IDS_LID_SWITCH_TEST, true, MakeLidSwitchTest},
        {IDS_TABLET_KEYS_TEST, true, MakeTabletPcSpecialKeyTest},
        {IDS_CUSTOMIZED_KEYBOARD_TEST, true, MakeCustomizedKeyboardTest},
    };
    return CreateTests(rows, sizeof rows / sizeof rows[0]);
}

void KeyboardDevice::SetNumLock(bool on) { SetLock(kFlagNum, plat::kLockNum, kVkNumLock, kScanNumLock, on); }
void KeyboardDevice::SetCapsLock(bool on) { SetLock(kFlagCaps, plat::kLockCaps, kVkCapital, kScanCapsLock, on); }
void KeyboardDevice::SetScrollLock(bool on) { SetLock(kFlagScroll, plat::kLockScroll, kVkScroll, kScanScroll, on); }

void KeyboardDevice::SetLock(uint16_t flag, uint8_t lockBit, uint8_t virtualKey, uint8_t scanCode, bool on) {
    // The machine's own lock state where it keeps one (the evdev LEDs of the
    // host, the BIOS flags of a simulated PC); else the BIOS flag word,
    // written here because no keyboard handler will.
    uint8_t state = 0;
    plat::InputBackend* input = plat::input_backend();
    const bool known = input && input->lock_state(&state);
    const uint16_t word = known ? 0 : Zvx_PeekWord(kBdaSegment, kBdaKeyboardFlags);
    const bool current = known ? (state & lockBit) != 0 : (word & flag) != 0;
    // A key event toggles the lock, so sending one when the state is already right would turn it
    // the wrong way.
    if (current == on) return;
    // Only the asked bit changes: word 0x20 with Caps Lock to go on becomes 0x20 | 0x40 = 0x60,
    // and Num Lock stays on.
    if (!known) Zvx_PokeWord(kBdaSegment, kBdaKeyboardFlags, static_cast<uint16_t>(on ? word | flag : word & ~flag));
    plat::keybd_event(virtualKey, scanCode, plat::kKeyEventExtendedKey);
    plat::keybd_event(virtualKey, scanCode, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

MouseDevice::MouseDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, uint8_t ps2Port)
    : InputDevice(title, description, keyword, deviceId, library, parentRecordIndex), ps2Port_(ps2Port) {}

bool MouseDevice::Identify() {
    const TestRow rows[] = {
        {IDS_MOUSE_POINTER_TEST, true, MakeMousePointerTest},  {IDS_MOUSE_LINES_TEST, true, MakeMouseLinesTest},
        {IDS_MOUSE_DIGITIZER_TEST, true, MakeMouseDrawTest}, {IDS_ROTATION_TEST, true, MakeRotationTest},
        {IDS_TOUCHPAD_SCROLL_TEST, true, MakeTouchpadScrollTest},
    };
    return CreateTests(rows, sizeof rows / sizeof rows[0]);
}

bool JoystickDevice::Identify() {
    const TestRow rows[] = {
        {IDS_JOYSTICK_POINTER_TEST, true, MakeJoystickPointerTest},
        {IDS_JOYSTICK_LOOPBACK_TEST, GetDriverHandle() != kInputNoDriver, MakeJoystickLoopbackTest},
    };
    return CreateTests(rows, sizeof rows / sizeof rows[0]);
}
