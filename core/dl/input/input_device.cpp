/*
 * Puts an input device into the test outline, gives it its tests, and switches a keyboard's lock
 * keys. The constructor keeps the shared state and the table of tests; Identify later runs the
 * base step and hands that table to AddTests. The three lock setters share SetLock, which compares
 * the present state with the request before it sends a key.
 */
#include "input_device.h"

#include "input_ids.h"
#include "platform/input.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Each lock key appears here in three forms: its bit in the BIOS flag word at 0040:0017, its
// virtual key and its scan code.
constexpr uint16_t kBdaSegment = 0x40, kBdaKeyboardFlags = 0x17;
constexpr uint16_t kFlagScroll = 0x10, kFlagNum = 0x20, kFlagCaps = 0x40;
constexpr uint8_t kVkNumLock = 0x90, kVkScroll = 0x91, kVkCapital = 0x14;
constexpr uint8_t kScanNumLock = 0x45, kScanScroll = 0x46, kScanCapsLock = 0x3A;

}  // namespace

InputDevice::InputDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, InputState& state, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex), state_(state),
      tests_(tests) {
    AddOutlineNode(kInputCategory);
}

bool InputDevice::Identify() {
    DiagnosticDevice::Identify();
    // The base step's own result is dropped; the caller gets that of AddTests.
    return AddTests(tests_);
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
    if (current == on) return;
    // One bit changes and the rest stay: with word 0x60 and Num Lock to go off, 0x60 & ~0x20
    // leaves 0x40, so Caps Lock keeps its state.
    if (!known) Zvx_PokeWord(kBdaSegment, kBdaKeyboardFlags, static_cast<uint16_t>(on ? word | flag : word & ~flag));
    plat::keybd_event(virtualKey, scanCode, plat::kKeyEventExtendedKey);
    plat::keybd_event(virtualKey, scanCode, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

MouseDevice::MouseDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, InputState& state, DLTestTable tests,
                         uint8_t ps2Port)
    : InputDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests), ps2Port_(ps2Port) {}
