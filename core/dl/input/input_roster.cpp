#include "input_roster.h"

#include "input_collapse.h"
#include "input_customized_keyboard.h"
#include "input_full_keyboard.h"
#include "input_ids.h"
#include "input_joystick_loopback.h"
#include "input_joystick_pointer.h"
#include "input_key_press.h"
#include "input_keyboard_led.h"
#include "input_lid_switch.h"
#include "input_mouse_draw.h"
#include "input_mouse_lines.h"
#include "input_mouse_pointer.h"
#include "input_navigation_keys.h"
#include "input_programmable_keys.h"
#include "input_rotation.h"
#include "input_single_key.h"
#include "input_tablet_keys.h"
#include "input_touchpad_scroll.h"
#include "zvx_util.h"

namespace {

// The tests that reach the hardware through the 9x family's input driver.
bool HasDriver(const DiagnosticDevice& device) {
    return static_cast<const InputDevice&>(device).GetDriverHandle() != kInputNoDriver;
}
// Elsewhere the full keyboard test reads the keys without the driver.
bool SeesFullKeyboard(const DiagnosticDevice& device) { return HasDriver(device) || GetWindowsVersion() != 1; }

// No input test is in a quick run.
const DLTestRow kKeyboard[] = {
    {TestKeywordId(IDS_FULL_KEYBOARD_TEST), IDS_FULL_KEYBOARD_TEST, false, true,
     MakeTest<FullKeyboardTest, InputDevice>, SeesFullKeyboard},
    {TestKeywordId(IDS_KEYPRESS_TEST), IDS_KEYPRESS_TEST, false, false, MakeTest<KeyPressTest, InputDevice>},
    {TestKeywordId(IDS_NAVIGATION_KEYS_TEST), IDS_NAVIGATION_KEYS_TEST, false, false,
     MakeTest<NavigationKeysTest, InputDevice>},
    {TestKeywordId(IDS_FULL_LED_TEST), IDS_FULL_LED_TEST, false, true, MakeTest<KeyboardFullLEDTest, InputDevice>},
    {TestKeywordId(IDS_PROGRAMMABLE_KEYS_TEST), IDS_PROGRAMMABLE_KEYS_TEST, false, true,
     MakeTest<ProgrammableKeysTest, InputDevice>},
    {TestKeywordId(IDS_SINGLE_KEY_TEST), IDS_SINGLE_KEY_TEST, false, false,
     MakeTest<SingleKeyTest, InputDevice>, HasDriver},
    {TestKeywordId(IDS_COLLAPSE_TEST), IDS_COLLAPSE_TEST, false, false, MakeTest<CollapseTest, InputDevice>, HasDriver},
    {TestKeywordId(IDS_LID_SWITCH_TEST), IDS_LID_SWITCH_TEST, false, false, MakeTest<LidSwitchTest, InputDevice>},
    {TestKeywordId(IDS_TABLET_KEYS_TEST), IDS_TABLET_KEYS_TEST, false, true,
     MakeTest<TabletPcSpecialKeyTest, InputDevice>},
    {TestKeywordId(IDS_CUSTOMIZED_KEYBOARD_TEST), IDS_CUSTOMIZED_KEYBOARD_TEST, false, true,
     MakeTest<CustomizedKeyboardTest, InputDevice>},
};
const DLTestRow kMouse[] = {
    {TestKeywordId(IDS_MOUSE_POINTER_TEST), IDS_MOUSE_POINTER_TEST, false, true,
     MakeTest<MousePointerTest, InputDevice>},
    {TestKeywordId(IDS_MOUSE_LINES_TEST), IDS_MOUSE_LINES_TEST, false, false, MakeTest<MouseLinesTest, InputDevice>},
    {TestKeywordId(IDS_MOUSE_DIGITIZER_TEST), IDS_MOUSE_DIGITIZER_TEST, false, false,
     MakeTest<MouseDrawTest, InputDevice>},
    {TestKeywordId(IDS_ROTATION_TEST), IDS_ROTATION_TEST, false, false, MakeTest<RotationTest, InputDevice>},
    {TestKeywordId(IDS_TOUCHPAD_SCROLL_TEST), IDS_TOUCHPAD_SCROLL_TEST, false, false,
     MakeTest<TouchpadScrollTest, InputDevice>},
};
const DLTestRow kJoystick[] = {
    {TestKeywordId(IDS_JOYSTICK_POINTER_TEST), IDS_JOYSTICK_POINTER_TEST, false, false,
     MakeTest<JoystickPointerTest, InputDevice>},
    {TestKeywordId(IDS_JOYSTICK_LOOPBACK_TEST), IDS_JOYSTICK_LOOPBACK_TEST, false, false,
     MakeTest<JoystickLoopbackTest, InputDevice>, HasDriver},
};

}  // namespace

const DLTestTable kKeyboardTests = kKeyboard;
const DLTestTable kMouseTests = kMouse;
const DLTestTable kJoystickTests = kJoystick;
