// The DirectSound player and recorder. "dsound.dll" is the platform's sound
// back end: it is there when the machine has a wave output (player) or a
// wave input (recorder). A player holds the whole file in its static
// buffer; a recorder captures into a buffer of ten seconds.
#pragma once
#include <cstdint>
#include <vector>

#include "audio_wave_devices.h"
#include "platform/sound.h"

inline constexpr uint32_t kDSNotImplemented = 0x80004001u;  // no library
inline constexpr uint32_t kDSUninitialized = 0x887800AAu;
inline constexpr uint32_t kDSBadFormat = 0x88780064u;
inline constexpr uint32_t kDSGeneric = 0x80004005u;
inline constexpr uint32_t kDSAllocated = 0x8878000Au;
inline constexpr uint32_t kDSCaptureSeconds = 10;

class DSoundPlay : public WaveDevicePlay {
public:
    DSoundPlay();
    ~DSoundPlay() override { Close(); }
    uint32_t Open(plat::Window window, const char* file) override;
    // Plays once from the current position; a buffer played to its end
    // stands there until rewound.
    uint32_t Play() override;
    uint32_t PlayToEnd() override;
    uint32_t Close() override;
    uint32_t Rewind() override;
    bool IsDone() override;

private:
    bool loaded_ = false;
    bool open_ = false;
    bool started_ = false;  // played since the last rewind
    plat::WaveFormat format_;
    std::vector<uint8_t> buffer_;
};

class DSoundRec : public WaveDeviceRec {
public:
    DSoundRec();
    ~DSoundRec() override { Close(); }
    uint32_t Open(uint32_t formatKey) override;
    // Recordings keep their first ten seconds.
    uint32_t Record(uint32_t milliseconds, const char* file) override;
    uint32_t Close() override;

private:
    bool loaded_ = false;
    bool open_ = false;
    plat::WaveFormat format_;
};
