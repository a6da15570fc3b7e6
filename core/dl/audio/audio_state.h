// What the audio module's library, devices and tests share: the private
// driver a factory station of the 9x family opens at the library's
// initialisation, and the jack sense tests' flags of a presence that
// failed, kept between their runs. The library owns it; devices get it by
// their constructor, tests through their device.
#pragma once
#include <cstdint>
#include <string>

#include "platform/devices.h"
#include "platform/modules.h"

class AudioState {
public:
    AudioState() = default;
    AudioState(const AudioState&) = delete;
    AudioState& operator=(const AudioState&) = delete;

    // Opens "\\.\vn_audio.VXD" (the 9x family loads the driver at its first
    // open: the file beside the module at modulePath, never one found
    // elsewhere) and checks its version: 0, or the module string that says
    // why it failed.
    uint32_t OpenDriver(const std::string& modulePath);
    // Closes the driver and frees what the first open loaded.
    void CloseDriver();
    // Forgets the driver: none is opened on this station.
    void NoDriver() { driver_ = plat::kInvalidHandle; }
    plat::Handle Driver() const { return driver_; }

    bool headphonePresenceFailed = false;
    bool micPresenceFailed = false;

private:
    plat::Handle driver_ = plat::kInvalidHandle;
    plat::Instance driverModule_ = 0;
};
