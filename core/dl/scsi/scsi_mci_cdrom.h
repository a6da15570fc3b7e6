// CD audio through the Media Control Interface: a drive's audio disc
// played by tracks through the drive's own audio outputs.
#pragma once
#include <cstdint>
#include <string>

#include "platform/storage.h"

class MCICDRomDevice {
public:
    // OpenMfgDisc's answer when no drive holds the manufacturing disc.
    static constexpr uint32_t kNoMfgDisc = 512;

    // Opens CD audio on a drive ("CdRom1"), by default the first; a drive
    // already open is opened again shared. The MCI error code, 0 on success.
    uint32_t Open(const std::string& drive = "");
    // The drive of a unit; an unknown unit gives an invalid device name.
    uint32_t OpenUnit(const plat::ScsiAddress& unit);
    uint32_t OpenMfgDisc();
    // From the start of the track to the start of the next (numbers modulo
    // 256).
    uint32_t PlayTrack(uint32_t track);
    // From track 1 to the start of the last track.
    uint32_t PlayAllTracks();
    uint32_t GetNumberOfTracks(uint32_t* count);
    uint32_t Stop();
    uint32_t Close();
    uint32_t OpenDoor();
    // The first drive whose disc's label is a part of one of the
    // manufacturing discs' labels; its name in *root.
    static bool FindMfgDiscDrive(std::string* root);
    uint32_t GetDeviceId() const { return deviceId_; }

private:
    uint32_t deviceId_ = 0;
};
