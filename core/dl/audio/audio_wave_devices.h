// The playback and recording layer of the audio tests: one player and one
// recorder interface over the Media Control Interface, the RIFF wave file
// reader and writer, and the MCI digital-video and sequencer wrappers.
// Every operation answers 0 or the failing MCI code.
#pragma once
#include <cstdint>
#include <vector>

#include "mci_wave_device.h"
#include "platform/mmio.h"
#include "platform/windows.h"

class WaveDevicePlay {
public:
    virtual ~WaveDevicePlay() = default;
    virtual uint32_t Open(plat::Window window, const char* file) = 0;
    virtual uint32_t Play() = 0;
    virtual uint32_t PlayToEnd() = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t Rewind() = 0;
    virtual bool IsDone() = 0;
};

class WaveDeviceRec {
public:
    virtual ~WaveDeviceRec() = default;
    // A recording format key (a standard PCM capability bit).
    virtual uint32_t Open(uint32_t formatKey) = 0;
    virtual uint32_t Record(uint32_t milliseconds, const char* file) = 0;
    virtual uint32_t Close() = 0;
};

class MCIWaveDevicePlay : public WaveDevicePlay {
public:
    ~MCIWaveDevicePlay() override { Close(); }
    uint32_t Open(plat::Window window, const char* file) override;
    uint32_t Play() override { return device_.Play(window_, kMciPlayNoWait); }
    uint32_t PlayToEnd() override { return device_.Play(window_, kMciPlayWait); }
    uint32_t Close() override;
    uint32_t Rewind() override { return device_.SeekToStart(); }
    bool IsDone() override { return device_.IsAtEnd(); }

private:
    MCIWaveDevice device_;
    plat::Window window_ = 0;
    bool open_ = false;
};

class MCIWaveDeviceRec : public WaveDeviceRec {
public:
    ~MCIWaveDeviceRec() override { Close(); }
    uint32_t Open(uint32_t formatKey) override;
    uint32_t Record(uint32_t milliseconds, const char* file) override { return device_.Record(milliseconds, file); }
    uint32_t Close() override;

private:
    MCIWaveDevice device_;
    bool open_ = false;
};

// The wave file format record: PCM keeps 18 bytes with extra size 0; other
// formats keep their extra bytes behind.
struct WaveFileFormat {
    uint16_t tag = 0, channels = 0;
    uint32_t rate = 0, avgBytes = 0;
    uint16_t blockAlign = 0, bits = 0;
    std::vector<uint8_t> extra;
};

inline constexpr uint32_t kWaveFileFail = 0x80004005u;

class CWaveSoundRead {
public:
    ~CWaveSoundRead() { file_.close(); }
    uint32_t Open(const char* file);
    uint32_t Reset();
    // Copies at most count bytes, and no more than the data chunk holds.
    uint32_t Read(uint32_t count, uint8_t* buffer);
    const WaveFileFormat& Format() const { return format_; }
    uint32_t DataSize() const { return data_.size; }

private:
    plat::MmFile file_;
    WaveFileFormat format_;
    plat::MmChunk riff_, data_;
    uint32_t left_ = 0;
};

class CWaveSoundWrite {
public:
    ~CWaveSoundWrite() {
        if (file_.is_open()) Close(0);
    }
    uint32_t Open(const char* file, const WaveFileFormat& format);
    uint32_t Write(uint32_t count, const uint8_t* bytes);
    // Writes the sample count into the fact chunk and closes the file.
    uint32_t Close(uint32_t samples);

private:
    plat::MmFile file_;
    plat::MmChunk riff_, data_;
};

class MCIVideoDevice {
public:
    ~MCIVideoDevice() { Close(); }
    uint32_t Open(const char* element);
    uint32_t Play(uint32_t flags, bool repeat);
    uint32_t Stop();
    uint32_t Close();
    uint32_t GetDeviceId() const { return deviceId_; }

private:
    uint32_t deviceId_ = 0;
    uint32_t window_ = 0;
};

class MCIMidiDevice {
public:
    ~MCIMidiDevice() { Close(); }
    uint32_t Open(const char* file);
    uint32_t Play(plat::Window callback, uint32_t flags);
    uint32_t Stop();
    uint32_t Close();
    uint32_t SeekToStart();
    bool IsAtEnd();

private:
    uint32_t deviceId_ = 0;
};

// The "data" chunk of a wave file in a global memory block: true after a
// complete read, else the error key of the failing step (audio_ids.h) in
// *errorKey. The old block is freed once the chunk is found.
bool ReadWaveSamples(uint16_t* errorKey, uint8_t** buffer, uint32_t* length, const char* file);
void FreeWaveSamples(uint8_t** buffer);
