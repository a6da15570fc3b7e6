// CD audio through an optical drive's own audio outputs, as the Media
// Control Interface's CD audio device offers it: a drive opened by name,
// its tracks, a play from the start of one track to the start of another,
// pause, resume, stop, where the play stands, the door and the disc's label.
//
// Every command goes through the storage port (storage.h) to the unit:
// READ TOC, PLAY AUDIO MSF, PAUSE/RESUME, STOP PLAY/SCAN, READ SUB-CHANNEL,
// START STOP UNIT and READ(10). The host carries them to the unit's sg node
// (opened non-blocking, so a drive without a disc answers at once); a
// simulated machine to its CD-ROM target, whose play reaches the sound
// codec's CD input. Every call answers 0 or an MCI error code (mci.h);
// device ids are never reused within a process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace plat {

struct CdAudioDrive {
    std::string name;  // "CdRom0", as the device namespace names it
    ScsiAddress address;
};

// The CD-ROM units of the machine in the namespace's order.
std::vector<CdAudioDrive> cd_audio_drives();

// Opens a drive by name (any case), "" for the first; a drive opened
// without sharing opens again only when both opens share it.
uint32_t cd_audio_open(const std::string& drive, bool shareable, uint32_t* id);
uint32_t cd_audio_close(uint32_t id);
// The tracks of the disc (0 and an error without one).
uint32_t cd_audio_track_count(uint32_t id, uint32_t* count);
// From the start of track `from` to the start of track `to`; a `to` past
// the last track plays to the end of the disc. Returns once the play runs.
uint32_t cd_audio_play(uint32_t id, uint32_t from, uint32_t to);
uint32_t cd_audio_pause(uint32_t id);
uint32_t cd_audio_resume(uint32_t id);
uint32_t cd_audio_stop(uint32_t id);

enum class CdAudioMode { kStopped, kPlaying, kPaused };
struct CdAudioStatus {
    CdAudioMode mode = CdAudioMode::kStopped;
    uint32_t track = 0;
    uint32_t position = 0;  // block address
};
uint32_t cd_audio_status(uint32_t id, CdAudioStatus* status);
// Opens the tray and returns without waiting for it.
uint32_t cd_audio_open_door(uint32_t id);

// The volume label of the disc in a drive (its ISO 9660 volume identifier
// without the trailing blanks); false without a readable one.
bool cd_audio_volume_label(const CdAudioDrive& drive, std::string* label);

}  // namespace plat
