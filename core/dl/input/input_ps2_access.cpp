#include "input_ps2_access.h"

#include <mutex>

#include "kbc8042.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kDataPort = 0x60, kStatusPort = 0x64;
constexpr uint8_t kOutputFull = 0x01, kInputFull = 0x02;
constexpr uint8_t kResend = 0xFE;
constexpr uint8_t kWriteCommandByte = 0x60, kQuietByte = 0x44, kRestoreByte = 0x47;
constexpr uint8_t kAuxEcho = 0xD3, kMuxSend = 0x90;
constexpr uint8_t kIdentify = 0xF2, kEnable = 0xF4, kDisable = 0xF5;
constexpr uint8_t kChassisType = 3, kPortableFirst = 8, kPortableLast = 16;

}  // namespace

CPs2Access::CPs2Access() {
    for (const uint8_t* s = FindFirstSMBiosStructure(kChassisType); s; s = FindNextSMBiosStructure(kChassisType, s)) {
        if (s[1] <= 5) continue;  // too short to hold the chassis type
        const uint8_t type = s[5] & 0x7F;
        if (type >= kPortableFirst && type <= kPortableLast) {
            portable_ = 1;
            break;
        }
    }
}

bool CPs2Access::WaitToWrite() {
    if (Zvx_InportByte(kStatusPort) & kInputFull) {
        plat::sleep_ms(kWaitMs);
        if (Zvx_InportByte(kStatusPort) & kInputFull) {
            timedOut_ = 1;
            return false;
        }
    }
    return true;
}

void CPs2Access::WriteCommand(uint8_t command) {
    timedOut_ = 0;
    if (WaitToWrite()) Zvx_OutportByte(kStatusPort, command);
}

void CPs2Access::WriteData(uint8_t data) {
    timedOut_ = 0;
    if (WaitToWrite()) Zvx_OutportByte(kDataPort, data);
}

void CPs2Access::WriteCommandAndData(uint8_t command, uint8_t data) {
    WriteCommand(command);
    WriteData(data);
}

uint8_t CPs2Access::ReadData() {
    timedOut_ = 0;
    if (!(Zvx_InportByte(kStatusPort) & kOutputFull)) {
        plat::sleep_ms(kWaitMs);
        if (!(Zvx_InportByte(kStatusPort) & kOutputFull)) {
            timedOut_ = 1;
            return kResend;
        }
    }
    return Zvx_InportByte(kDataPort);
}

void CPs2Access::Quiet() {
    plat::sleep_ms(kQuietMs);
    WriteCommandAndData(kWriteCommandByte, kQuietByte);
}

void CPs2Access::Restore() { WriteCommandAndData(kWriteCommandByte, kRestoreByte); }

bool CPs2Access::SelectPort(uint8_t port) {
    WriteCommandAndData(kAuxEcho, 0xF0);
    ReadData();
    WriteCommandAndData(kAuxEcho, 0x56);
    ReadData();
    WriteCommandAndData(kAuxEcho, 0xA4);
    const uint8_t answer = ReadData();
    if (answer == 0xA4 || answer == kResend) return false;
    sendCommand_ = static_cast<uint8_t>(kMuxSend + port);
    return true;
}

bool CPs2Access::DeviceCommand(uint8_t port, uint8_t command) {
    if (!portable_) return false;
    std::lock_guard g(KeyboardControllerLock());
    Quiet();
    bool result = SelectPort(port);
    WriteCommandAndData(sendCommand_, command);
    for (int i = 0; i < kDrainLimit; ++i) {
        const uint8_t b = ReadData();
        if (i == 0 && b == kResend) result = false;  // a silent port reads as a resend
        if (timedOut_) break;
    }
    Restore();
    return result;
}

bool CPs2Access::GetDeviceId(uint8_t port) { return DeviceCommand(port, kIdentify); }
bool CPs2Access::EnablePort(uint8_t port) { return DeviceCommand(port, kEnable); }
bool CPs2Access::DisablePort(uint8_t port) { return DeviceCommand(port, kDisable); }

bool CPs2Access::SetPortsEnabled(uint8_t port) {
    if (!portable_) return true;
    bool result = true;
    for (uint8_t i = 0; i < 4; ++i) {
        if (i == port) result = EnablePort(i);
        else if (port == 0xFF) EnablePort(i);
        else DisablePort(i);
    }
    return result;
}
