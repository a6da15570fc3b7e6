// What the diskette tests share: the description posted as status text
// and line, whether a test asks the operator, the format walk of the
// format tests, a walk's end sector by the medium, and the LED tests'
// controls.
#pragma once
#include <cstdint>
#include <functional>

#include "disk_test_base.h"

// The description as status text and line.
void PostDisketteText(DiagnosticTest& test, uint32_t id);

// Interactive, unless the module runs at a factory level.
bool DisketteInteractive(const DiagnosticLibrary* library);

// The format walk of the format and three-mode tests: format(track, head)
// for each track and head, the failure with the last status, progress by
// tracks. A stopped walk ends aborted, never passed.
void DisketteFormatWalk(DiskBaseTest& test, DiskWalk& walk, const std::function<bool(uint8_t, uint8_t)>& format);

// The ending sector of a diskette walk: half the drive's 18 for a 720 KB
// medium (a geometry of the medium's own 9 is left as it is).
int32_t DisketteEndSector(DiskBaseTest& test, int32_t end, bool check);

// The LED tests' MaxRetries, MaxBlinks and WaitTime (tenths of a second
// after each blink, `wait` unless set), in the test's block.
bool DisketteLedControls(DiagnosticTest& test, ZVXTestParametersRecord*& block, ZVXSpinButton* (&spins)[3],
                         int32_t wait);
