// The PC keyboard controller through its ports 60h (data) and 64h (status
// and command): keyboard LEDs, switching its interfaces off and on, its
// self-test and its firmware id. Each operation is a short, self-timed
// exchange; exchanges of the whole module (this class and the auxiliary
// port access) take one lock, so two threads never interleave their bytes.
#pragma once
#include <cstdint>
#include <mutex>

class KeyboardController8042 {
public:
    // Time-outs of the exchanges (ms).
    static constexpr uint32_t kWriteWaitMs = 100, kReadWaitMs = 500, kSelfTestSettleMs = 20;

    bool WriteCommand(uint8_t command);
    bool WriteData(uint8_t data);
    bool ReadData(uint8_t* data);
    bool WriteCommandByte(uint8_t commandByte);
    bool SelfTest();
    // LED byte: bit 0 Scroll Lock, bit 1 Num Lock, bit 2 Caps Lock.
    bool SetLeds(uint8_t leds);
    bool DisableInterfaces();
    bool Reinitialize();
    // "xx-xx-xx" of the controller's identification bytes, or "00-00-00"
    // when they are out of range; one module-wide buffer that the next call
    // overwrites.
    const char* GetFirmwareId();
    bool EnableKovoButtons();
    bool SendVendorCommandE2();

    // True while the module left the controller's interfaces switched off
    // (DisableInterfaces without a Reinitialize since).
    static bool InterfacesLeftOff();
    // Writes the command byte that switches them on when they were left
    // off; the module's shut-down and every scope that switches them off end
    // with it.
    static void RestoreInterfaces();

private:
    bool WaitInputEmpty();
    bool VendorCommand(uint8_t command);
};

// The module-wide lock of every exchange with the controller.
std::recursive_mutex& KeyboardControllerLock();

// Switches the controller's interfaces on again when the scope ends, on
// every path out of it (a terminated test included).
class KeyboardInterfacesGuard {
public:
    KeyboardInterfacesGuard() = default;
    ~KeyboardInterfacesGuard() { KeyboardController8042::RestoreInterfaces(); }
    KeyboardInterfacesGuard(const KeyboardInterfacesGuard&) = delete;
    KeyboardInterfacesGuard& operator=(const KeyboardInterfacesGuard&) = delete;
};
