/*
 * Plays a drive's audio disc through the platform's CD audio calls. An open has to succeed first,
 * because it stores the device id that the play, stop, door and close calls pass on. The search
 * for a manufacturing disc needs no open device: it compares volume labels.
 */
#include "scsi_mci_cdrom.h"

#include <algorithm>
#include <cctype>

#include "platform/cd_audio.h"
#include "platform/mci.h"

uint32_t MCICDRomDevice::Open(const std::string& drive) {
    uint32_t id = 0;
    uint32_t r = plat::cd_audio_open(drive, false, &id);
    if (r != 0) r = plat::cd_audio_open(drive, true, &id);
    // When both attempts fail, deviceId_ keeps its earlier value and the second attempt's error is
    // returned.
    if (r == 0) deviceId_ = id;
    return r;
}

uint32_t MCICDRomDevice::OpenUnit(const plat::ScsiAddress& unit) {
    for (const plat::CdAudioDrive& d : plat::cd_audio_drives())
        if (d.address == unit) return Open(d.name);
    return plat::kMciErrInvalidDeviceName;
}

uint32_t MCICDRomDevice::OpenMfgDisc() {
    std::string root;
    if (!FindMfgDiscDrive(&root)) return kNoMfgDisc;
    return Open(root);
}

uint32_t MCICDRomDevice::PlayTrack(uint32_t track) {
    // Only the low byte counts: 257 plays from 1 to 2, and 255 gives an end of 0.
    const uint32_t from = track & 0xFF;
    return plat::cd_audio_play(deviceId_, from, (from + 1) & 0xFF);
}

uint32_t MCICDRomDevice::PlayAllTracks() {
    uint32_t count = 0;
    // A failed query has set count to 0, so the fallback puts 1 in its place.
    if (GetNumberOfTracks(&count) != 0) count = 1;
    return plat::cd_audio_play(deviceId_, 1, count);
}

uint32_t MCICDRomDevice::GetNumberOfTracks(uint32_t* count) {
    uint32_t n = 0;
    const uint32_t r = plat::cd_audio_track_count(deviceId_, &n);
    if (count) *count = r == 0 ? n : 0;
    return r;
}

uint32_t MCICDRomDevice::Stop() { return plat::cd_audio_stop(deviceId_); }

uint32_t MCICDRomDevice::Close() {
    const uint32_t r = plat::cd_audio_close(deviceId_);
    deviceId_ = 0;
    return r;
}

uint32_t MCICDRomDevice::OpenDoor() { return plat::cd_audio_open_door(deviceId_); }

bool MCICDRomDevice::FindMfgDiscDrive(std::string* root) {
    static const char* const kLabels[] = {"KESTRAVION", "KESMFGCD2_0", "KESMFGCD2_1", "KESMFGDV2_1"};
    for (const plat::CdAudioDrive& d : plat::cd_audio_drives()) {
        std::string label;
        // An empty label must be skipped, since an empty string is found inside every known label.
        if (!plat::cd_audio_volume_label(d, &label) || label.empty()) continue;
        std::transform(label.begin(), label.end(), label.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        for (const char* known : kLabels)
            if (std::string(known).find(label) != std::string::npos) {
                if (root) *root = d.name;
                return true;
            }
    }
    return false;
}
