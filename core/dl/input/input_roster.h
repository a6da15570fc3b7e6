// The input module's test tables: the tests of a keyboard, a mouse and a
// joystick.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kKeyboardTests;
extern const DLTestTable kMouseTests;
extern const DLTestTable kJoystickTests;
