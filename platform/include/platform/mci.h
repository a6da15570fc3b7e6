// The Media Control Interface: waveform-audio, sequencer and digital-video
// devices opened by type, with the commands the system sends them (open,
// set, record, save, play, stop, seek, status, info, close).
//
// Devices play and record through the active machine's sound back end
// (sound.h): waveform audio on wave output 0 and wave input 0, sequencer
// and digital-video elements on the machine's synthesizer and MPEG player.
// Wave files are read and written as RIFF files (mmio.h). Every command
// answers 0 or an MCI error code (kMciErr* or a kMm* result below 256).
// Device ids are never reused within a process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/windows.h"

namespace plat {

inline constexpr uint32_t kMciErrInvalidDeviceId = 257;
inline constexpr uint32_t kMciErrHardware = 262;
inline constexpr uint32_t kMciErrInvalidDeviceName = 263;
inline constexpr uint32_t kMciErrOutOfMemory = 264;
inline constexpr uint32_t kMciErrDeviceOpen = 265;
inline constexpr uint32_t kMciErrCannotLoadDriver = 266;
inline constexpr uint32_t kMciErrInternal = 272;
inline constexpr uint32_t kMciErrMissingParameter = 273;
inline constexpr uint32_t kMciErrUnsupportedFunction = 274;
inline constexpr uint32_t kMciErrFileNotFound = 275;
inline constexpr uint32_t kMciErrDeviceNotReady = 276;
inline constexpr uint32_t kMciErrOutOfRange = 282;
inline constexpr uint32_t kMciErrDeviceLocked = 288;
inline constexpr uint32_t kMciErrInvalidFile = 296;
inline constexpr uint32_t kMciErrDeviceNotInstalled = 306;
inline constexpr uint32_t kMciErrWaveOutputsInUse = 320;
inline constexpr uint32_t kMciErrWaveInputsInUse = 322;
inline constexpr uint32_t kMciErrWaveOutputsUnsuitable = 326;
inline constexpr uint32_t kMciErrWaveInputsUnsuitable = 328;

enum class MciType { WaveAudio, Sequencer, DigitalVideo };
enum class MciStatus { Position, Length, Mode, Window };

// A new waveform has no samples until it records; an element names a file.
uint32_t mci_open(MciType type, const std::string& element, uint32_t* id);
uint32_t mci_close(uint32_t id);
// Waveform audio: the format of the next recording (any format the
// waveform holds no samples of yet).
uint32_t mci_set_wave_format(uint32_t id, const WaveFormat& format);
// Time formats other than milliseconds are not offered.
uint32_t mci_set_time_ms(uint32_t id);
// Records [from, to) milliseconds, replacing what the waveform held.
uint32_t mci_record(uint32_t id, uint32_t from, uint32_t to);
uint32_t mci_save(uint32_t id, const std::string& file);
// Plays from the current position (from 0 with from_start); with wait it
// returns when the element has played.
uint32_t mci_play(uint32_t id, Window callback, bool wait, bool from_start = false);
uint32_t mci_stop(uint32_t id);
uint32_t mci_seek_start(uint32_t id);
uint32_t mci_status(uint32_t id, MciStatus item, uint32_t* value);
uint32_t mci_info_product(uint32_t id, std::string* product);
// Digital video: shows or hides the playback window.
uint32_t mci_window_show(uint32_t id, bool show);

// A wave file's format and samples, as an MCI device reads it: 0, or
// kMciErrFileNotFound / kMciErrInvalidFile.
uint32_t mci_read_wave_file(const std::string& file, WaveFormat* format, std::vector<uint8_t>* data);

}  // namespace plat
