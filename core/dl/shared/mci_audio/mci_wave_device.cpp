/*
 * Wraps the platform's MCI calls for waveform audio and keeps two independent device ids, one for
 * a main device and one for an element. OpenFile must succeed before the main device is played,
 * recorded or saved, and OpenElement before PlayElement. The platform's result codes are passed
 * back, with 0 meaning success.
 */
#include "mci_wave_device.h"

#include "platform/clock.h"
#include "platform/mci.h"

namespace {

constexpr uint32_t kRecordSettleMs = 50;

}  // namespace

uint32_t MCIWaveDevice::OpenFile(const char* name) {
    uint32_t id = 0;
    const uint32_t r = plat::mci_open(plat::MciType::WaveAudio, name ? name : "", &id);
    // A failed open keeps the earlier id. A successful one overwrites it, so close the old device
    // first or its id is lost.
    if (r == 0) deviceId_ = id;
    return r;
}

uint32_t MCIWaveDevice::OpenElement(const char* name) {
    uint32_t id = 0;
    const uint32_t r = plat::mci_open(plat::MciType::WaveAudio, name ? name : "", &id);
    if (r == 0) elementId_ = id;
    return r;
}

uint32_t MCIWaveDevice::PlayElement(plat::Window callback, uint32_t flags) {
    return plat::mci_play(elementId_, callback, (flags & kMciPlayWait) != 0);
}

uint32_t MCIWaveDevice::CloseElement() {
    const uint32_t r = plat::mci_close(elementId_);
    elementId_ = 0;
    return r;
}

uint32_t MCIWaveDevice::Close() {
    const uint32_t r = plat::mci_close(deviceId_);
    // The id is forgotten even if closing failed.
    deviceId_ = 0;
    return r;
}

uint32_t MCIWaveDevice::Stop() { return plat::mci_stop(deviceId_); }
uint32_t MCIWaveDevice::SeekToStart() { return plat::mci_seek_start(deviceId_); }

uint32_t MCIWaveDevice::Play(plat::Window callback, uint32_t flags) {
    return plat::mci_play(deviceId_, callback, (flags & kMciPlayWait) != 0);
}

uint32_t MCIWaveDevice::PlayFromStart(uint32_t flags) {
    return plat::mci_play(deviceId_, 0, (flags & kMciPlayWait) != 0, true);
}

uint32_t MCIWaveDevice::Record(uint32_t milliseconds, const char* file) {
    const uint64_t start = plat::tick_count64();
    while (plat::tick_count64() - start < kRecordSettleMs) plat::sleep_ms(1);
    // Sets the time format to milliseconds, the unit in which the recording length is given.
    plat::mci_set_time_ms(deviceId_);
    const uint32_t r = plat::mci_record(deviceId_, 0, milliseconds);
    // Saves whatever the recording returned; the caller gets the recording's code, not the save's.
    Save(file);
    return r;
}

uint32_t MCIWaveDevice::Save(const char* file) { return plat::mci_save(deviceId_, file ? file : ""); }

uint32_t MCIWaveDevice::SetFormat(uint32_t key) {
    plat::WaveFormat f;
    if (!plat::wave_format_of_key(key, &f)) return plat::kMciErrOutOfRange;
    return plat::mci_set_wave_format(deviceId_, f);
}

// A failed query also gives false, so a polling loop needs its own limit.
bool MCIWaveDevice::IsAtEnd() {
    uint32_t position = 0, length = 0;
    if (plat::mci_status(deviceId_, plat::MciStatus::Position, &position) != 0) return false;
    if (plat::mci_status(deviceId_, plat::MciStatus::Length, &length) != 0) return false;
    return position >= length;
}
