// Waveform recording and playback through the Media Control Interface.
// Shared by the optical drives' audio tests and the audio module.
#pragma once
#include <cstdint>

#include "platform/windows.h"

// Play flags: return at once, or wait for the end.
inline constexpr uint32_t kMciPlayNoWait = 0;
inline constexpr uint32_t kMciPlayWait = 2;

class MCIWaveDevice {
public:
    // Opens a file as a waveform-audio device; an empty name opens a new,
    // empty waveform.
    uint32_t OpenFile(const char* name);
    uint32_t OpenNew() { return OpenFile(""); }
    uint32_t OpenElement(const char* name);
    uint32_t PlayElement(plat::Window callback, uint32_t flags);
    uint32_t CloseElement();
    uint32_t Close();
    uint32_t Stop();
    uint32_t SeekToStart();
    uint32_t Play(plat::Window callback, uint32_t flags);
    uint32_t PlayFromStart(uint32_t flags);
    // Waits 50 ms, records [0, milliseconds) and saves to the file.
    uint32_t Record(uint32_t milliseconds, const char* file);
    uint32_t Save(const char* file);
    // A key of the standard PCM capability bits.
    uint32_t SetFormat(uint32_t key);
    bool IsAtEnd();
    uint32_t GetDeviceId() const { return deviceId_; }

private:
    uint32_t deviceId_ = 0;
    uint32_t elementId_ = 0;
};
