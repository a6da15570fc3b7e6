// What the audio tests of the optical drives share: their test numbers and
// failure codes, the record they register, the medium step of the cable
// tests, the volumes they set and restore, and the wave file a recording
// is read from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scsi_media_base.h"

namespace scsimod {

enum : uint16_t {
    kPluxCableNumber = 11,
    kAudioCableNumber = 12,
    kAudioPlayNumber = 13,
    kCodeAudioRead = 5,
    kCodeAudioPlayback = 8,
    kCodeCableNotDetected = 11,
    kCodeOpenFailed = 12,
    kCodePlayFailed = 13,
    kCodeOpenFile = 22,
    kCodeFileFormat = 23,
    kCodeFormatChunk = 24,
    kCodeDataChunk = 25,
    kCodeEmptyData = 26,
    kCodeRecord = 28,
    kCodeMultiChannel = 50,
    kCodeLeftChannel = 51,
    kCodeRightChannel = 52,
};

// The data chunk of a RIFF wave file: 0, or the failure code (22 to 27).
uint16_t ReadWaveData(const std::string& file, std::vector<uint8_t>* data);

constexpr uint32_t kAudioRefreshMs = 6000;
constexpr uint32_t kFullVolume = 0xFFFFFFFFu;
constexpr uint32_t kRestVolume = 0x77777777u;
// Blocks of a tone the cable tests play.
constexpr uint32_t kToneBlocks = 533;
constexpr uint32_t kAudioMultitask = 128;

// The record of an audio test: every level but the two lowest, its own
// multitask mask.
bool RegisterAudioRecord(MediaBaseTest& t, const ZVXTestParametersRecord& parameters, bool interactive,
                         uint32_t multitask);

}  // namespace scsimod
