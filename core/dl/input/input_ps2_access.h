// One auxiliary port at a time of a keyboard controller with active PS/2
// multiplexing (up to four pointing devices behind ports 60h and 64h). Acts
// only on portable chassis; elsewhere every operation returns at once
// without port I/O.
#pragma once
#include <cstdint>

class CPs2Access {
public:
    static constexpr uint32_t kWaitMs = 10, kQuietMs = 40;
    // The most bytes one device command drains after its answer: a device
    // that streams without pause cannot hold the controller.
    static constexpr int kDrainLimit = 16;

    CPs2Access();

    bool GetDeviceId(uint8_t port);
    bool EnablePort(uint8_t port);
    bool DisablePort(uint8_t port);
    // 0-3: that port on, the others off; 0xFF all on; anything else all off.
    bool SetPortsEnabled(uint8_t port);

    uint8_t GetSendCommand() const { return sendCommand_; }
    bool IsPortable() const { return portable_ != 0; }

private:
    bool WaitToWrite();
    void WriteCommand(uint8_t command);
    void WriteData(uint8_t data);
    void WriteCommandAndData(uint8_t command, uint8_t data);
    uint8_t ReadData();
    void Quiet();
    void Restore();
    bool SelectPort(uint8_t port);
    bool DeviceCommand(uint8_t port, uint8_t command);

    uint8_t sendCommand_ = 0xD4;
    uint8_t timedOut_ = 0;
    uint8_t portable_ = 0;
};
