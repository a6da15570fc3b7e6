// The audio-cable loopback fixture on the first parallel port: it listens
// on the drive's analogue output and reports a signal in two status bits.
#pragma once
#include <cstdint>

class Plux872 {
public:
    // Resets and starts the fixture.
    Plux872();
    void Reset();
    void Start();
    // 0 signal, 1 only bit 4, 2 only bit 5, 3 both, 4 the fixture's idle
    // values C8h or D8h; both bits set is read again for up to a second.
    uint32_t ReadStatus();
    bool IsSignalDetected() { return ReadStatus() == 0; }

    static constexpr uint16_t kData = 0x378, kStatus = 0x379, kControl = 0x37A;
};
