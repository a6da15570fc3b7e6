/*
 * Talks to the keyboard controller by polling its status port. The basic exchanges wait for the
 * controller up to a time-out, then access the port whether or not it became ready, and return
 * whether it did. The larger operations are built from them and take the same lock again, which is
 * why it is recursive. g_interfacesOff records that the interfaces were switched off; a passed
 * Reinitialize or RestoreInterfaces clears it.
 */
#include "kbc8042.h"

#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kDataPort = 0x60, kStatusPort = 0x64;
constexpr uint8_t kOutputFull = 0x01, kInputFull = 0x02, kTimeout = 0x40, kParity = 0x80;
constexpr uint8_t kSelfTestCommand = 0xAA, kSelfTestPassed = 0x55, kWriteCommandByte = 0x60;
constexpr uint8_t kSetLeds = 0xED, kVendorKovo = 0xE1, kVendorE2 = 0xE2;
constexpr uint8_t kFirmwareIdCommand = 0x38;
// Bit 4 of the command byte switches the keyboard off and bit 5 the auxiliary device: 0x47 has
// neither, 0x65 has bit 5, 0x74 has both.
constexpr uint8_t kAllOn = 0x47, kKeyboardOnAuxOff = 0x65, kAllOff = 0x74;
constexpr int kReinitializeAttempts = 10, kVendorReinitializations = 4;

// Atomic because InterfacesLeftOff reads it without taking the lock.
std::atomic<bool> g_interfacesOff{false};
char g_firmwareId[16];

// Polls the status port until one of the bits shows or the time is up; the
// sleeps between polls let the platform's clock move.
bool WaitStatus(uint8_t mask, bool set, uint32_t ms) {
    const uint32_t start = plat::tick_count();
    for (;;) {
        const uint8_t status = Zvx_InportByte(kStatusPort);
        // Waiting for set bits ends with any one of the mask; waiting for clear bits needs all of
        // them clear.
        if (set ? (status & mask) != 0 : (status & mask) == 0) return true;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it is 32.
        if (plat::tick_count() - start >= ms) return false;
        plat::sleep_ms(1);
    }
}

}  // namespace

std::recursive_mutex& KeyboardControllerLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool KeyboardController8042::WaitInputEmpty() { return WaitStatus(kInputFull, false, kWriteWaitMs); }

bool KeyboardController8042::WriteCommand(uint8_t command) {
    std::lock_guard g(KeyboardControllerLock());
    const bool ready = WaitInputEmpty();
    Zvx_OutportByte(kStatusPort, command);
    return ready;
}

bool KeyboardController8042::WriteData(uint8_t data) {
    std::lock_guard g(KeyboardControllerLock());
    const bool ready = WaitInputEmpty();
    Zvx_OutportByte(kDataPort, data);
    return ready;
}

bool KeyboardController8042::ReadData(uint8_t* data) {
    std::lock_guard g(KeyboardControllerLock());
    // The time-out and parity bits also end the wait, so true means that the controller reacted,
    // not that the byte is good.
    const bool ready = WaitStatus(kOutputFull | kTimeout | kParity, true, kReadWaitMs);
    const uint8_t value = Zvx_InportByte(kDataPort);
    if (data) *data = value;
    return ready;
}

bool KeyboardController8042::WriteCommandByte(uint8_t commandByte) {
    std::lock_guard g(KeyboardControllerLock());
    const bool command = WriteCommand(kWriteCommandByte);
    // WriteData stands first so that the second byte goes out even when the command timed out.
    return WriteData(commandByte) && command;
}

bool KeyboardController8042::SelfTest() {
    std::lock_guard g(KeyboardControllerLock());
    if (!WriteCommand(kSelfTestCommand)) return false;
    plat::sleep_ms(kSelfTestSettleMs);
    uint8_t reply = 0;
    ReadData(&reply);
    // Another reply leaves the command byte alone and still returns true: the result is about the
    // exchange, not about the test.
    if (reply == kSelfTestPassed) return WriteCommandByte(kKeyboardOnAuxOff);
    return true;
}

bool KeyboardController8042::SetLeds(uint8_t leds) {
    std::lock_guard g(KeyboardControllerLock());
    uint8_t ack = 0;
    bool ok = WriteData(kSetLeds);
    // Each acknowledgement is read to take it out of the controller, but its value is not checked.
    ok = ReadData(&ack) && ok;
    ok = WriteData(leds) && ok;
    ok = ReadData(&ack) && ok;
    return ok;
}

bool KeyboardController8042::DisableInterfaces() {
    std::lock_guard g(KeyboardControllerLock());
    // Set before the write, so that a write that times out is still followed by a restore.
    g_interfacesOff = true;
    return WriteCommandByte(kAllOff);
}

bool KeyboardController8042::Reinitialize() {
    std::lock_guard g(KeyboardControllerLock());
    bool done = false, last = false;
    for (int attempt = 0; attempt < kReinitializeAttempts && !done; ++attempt) {
        // last holds the result of the latest write, so ten failed self-tests can still return
        // true; g_interfacesOff tells whether the interfaces came back.
        last = WriteCommand(kSelfTestCommand);
        if (!last) continue;
        plat::sleep_ms(kSelfTestSettleMs);
        uint8_t reply = 0;
        ReadData(&reply);
        if (reply != kSelfTestPassed) continue;
        last = WriteCommandByte(kAllOn);
        done = last;
    }
    if (done) g_interfacesOff = false;
    return last;
}

const char* KeyboardController8042::GetFirmwareId() {
    std::lock_guard g(KeyboardControllerLock());
    // Declared after the lock, so it is destroyed first and restores the interfaces while the lock
    // is still held.
    KeyboardInterfacesGuard guard;
    DisableInterfaces();
    uint8_t id[3] = {};
    bool written = true;
    for (int i = 0; i < 3; ++i) {
        written = WriteCommand(static_cast<uint8_t>(kFirmwareIdCommand + i)) && written;
        ReadData(&id[i]);
    }
    // The limits are decimal, the text is hexadecimal: 05-20-90 is 5, 32, 144 and passes. One byte
    // out of range clears all three.
    const bool valid = written && id[0] >= 1 && id[0] <= 18 && id[1] >= 1 && id[1] <= 49 && id[2] >= 136 && id[2] <= 153;
    if (!valid) id[0] = id[1] = id[2] = 0;
    std::snprintf(g_firmwareId, sizeof g_firmwareId, "%02X-%02X-%02X", id[0], id[1], id[2]);
    Reinitialize();
    return g_firmwareId;
}

bool KeyboardController8042::VendorCommand(uint8_t command) {
    std::lock_guard g(KeyboardControllerLock());
    KeyboardInterfacesGuard guard;
    DisableInterfaces();
    uint8_t reply = 0;
    const bool written = WriteData(command);
    const bool read = ReadData(&reply);
    // Each call makes up to ten attempts of its own; their results do not reach the caller.
    for (int i = 0; i < kVendorReinitializations; ++i) Reinitialize();
    return written && read;
}

bool KeyboardController8042::EnableKovoButtons() { return VendorCommand(kVendorKovo); }
bool KeyboardController8042::SendVendorCommandE2() { return VendorCommand(kVendorE2); }

bool KeyboardController8042::InterfacesLeftOff() { return g_interfacesOff; }

void KeyboardController8042::RestoreInterfaces() {
    std::lock_guard g(KeyboardControllerLock());
    if (!g_interfacesOff) return;
    // Reinitialize gives up on a controller that never passes its self-test
    // and leaves the keyboard off; the command byte alone switches it on.
    KeyboardController8042().WriteCommandByte(kAllOn);
    // Cleared whatever the write returned, so the restore is tried once for each switching off.
    g_interfacesOff = false;
}
