// The input devices' lines of the inspection report: the keyboard's type,
// function keys, repeat rate and delay, a mouse's type, speed, double-click
// time and buttons, the joysticks the system lists.
#pragma once
#include <cstdint>

#include "dl_library.h"

// The keyboard repeat interval shown for a repeat setting (ms).
uint32_t KeyboardRepeatMs(uint32_t setting);

// The Keyboard heading with the keyboard's type.
void AddKeyboardHeading(DiagnosticLibrary& library, const char* type);
void AddKeyboardInventory(DiagnosticLibrary& library);
void AddMouseInventory(DiagnosticLibrary& library, const char* name);
void AddJoystickInventory(DiagnosticLibrary& library);
