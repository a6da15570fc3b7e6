/*
 * Plays and records wave files on device 0 of the platform's sound back end, answering in
 * DirectSound result codes. Opening the player loads the whole file into memory, and playing hands
 * that buffer to the back end in one call. Opening the recorder only picks a format; the device is
 * first used when a recording starts, and the captured bytes are then written out as a wave file.
 * Both refuse to run until they have been opened.
 */
#include "audio_dsound.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

constexpr unsigned kDefaultDevice = 0;
constexpr uint32_t kPollMs = 10;

uint32_t from_mm(uint32_t r) {
    switch (r) {
    case plat::kMmOk: return 0;
    case plat::kMmAllocated: return kDSAllocated;
    case plat::kWaveBadFormat: return kDSBadFormat;
    default: return kDSGeneric;
    }
}

}  // namespace

DSoundPlay::DSoundPlay() : loaded_(!plat::sound().devices(plat::SoundKind::WaveOut).empty()) {}

uint32_t DSoundPlay::Open(plat::Window window, const char* file) {
    (void)window;
    if (!loaded_) return kDSNotImplemented;
    // Stops and drops an earlier clip first, so a failure further down leaves the player closed.
    Close();
    CWaveSoundRead reader;
    if (const uint32_t r = reader.Open(file)) return r;
    const WaveFileFormat& f = reader.Format();
    format_.tag = f.tag;
    format_.channels = f.channels;
    format_.rate = f.rate;
    format_.avg_bytes = f.avgBytes;
    format_.block_align = f.blockAlign;
    format_.bits = f.bits;
    // Tag 1 is PCM, the one encoding accepted.
    if (format_.tag != 1 || format_.block_align == 0 || format_.avg_bytes == 0) return kDSBadFormat;
    buffer_.assign(reader.DataSize(), 0);
    if (reader.Read(static_cast<uint32_t>(buffer_.size()), buffer_.data()) != buffer_.size()) {
        buffer_.clear();
        return kWaveFileFail;
    }
    open_ = true;
    started_ = false;
    return 0;
}

uint32_t DSoundPlay::Play() {
    if (!open_) return kDSUninitialized;
    // started_ stays set after the clip ends, so another call plays nothing until Rewind or Open
    // clears it.
    if (started_) return 0;  // at the end of the buffer, or playing
    started_ = true;
    return from_mm(plat::sound().play(kDefaultDevice, format_, buffer_));
}

uint32_t DSoundPlay::PlayToEnd() {
    if (const uint32_t r = Play()) return r;
    while (!IsDone()) plat::sleep_ms(kPollMs);
    return 0;
}

uint32_t DSoundPlay::Rewind() {
    if (!open_) return kDSUninitialized;
    plat::sound().stop(kDefaultDevice);
    started_ = false;
    return 0;
}

// An open player that has not started counts as done, so PlayToEnd must call Play before it polls.
bool DSoundPlay::IsDone() { return !open_ || !started_ || !plat::sound().playing(kDefaultDevice); }

uint32_t DSoundPlay::Close() {
    if (!open_) return 0;
    plat::sound().stop(kDefaultDevice);
    open_ = false;
    buffer_.clear();
    return 0;
}

DSoundRec::DSoundRec() : loaded_(!plat::sound().devices(plat::SoundKind::WaveIn).empty()) {}

uint32_t DSoundRec::Open(uint32_t formatKey) {
    if (!loaded_) return kDSNotImplemented;
    if (!plat::wave_format_of_key(formatKey, &format_)) {
        // Closing here keeps Record from running after a rejected format, even if an earlier open
        // had succeeded.
        Close();
        return kDSBadFormat;
    }
    open_ = true;
    return 0;
}

uint32_t DSoundRec::Record(uint32_t milliseconds, const char* file) {
    if (!open_) return kDSUninitialized;
    // Asked for 12000 ms, it captures 10000 and sleeps out the other 2000.
    const uint32_t captured = std::min(milliseconds, kDSCaptureSeconds * 1000);
    std::vector<uint8_t> data;
    if (const uint32_t r = plat::sound().record(kDefaultDevice, format_, captured, &data)) return from_mm(r);
    // The capture buffer has stopped filling; the time asked still passes.
    if (milliseconds > captured) plat::sleep_ms(milliseconds - captured);
    WaveFileFormat f;
    f.tag = format_.tag;
    f.channels = format_.channels;
    f.rate = format_.rate;
    f.avgBytes = format_.avg_bytes;
    f.blockAlign = format_.block_align;
    f.bits = format_.bits;
    CWaveSoundWrite out;
    if (const uint32_t r = out.Open(file, f)) return r;
    if (const uint32_t r = out.Write(static_cast<uint32_t>(data.size()), data.data())) return r;
    return out.Close(static_cast<uint32_t>(data.size() / (format_.bits / 8)));
}

uint32_t DSoundRec::Close() {
    open_ = false;
    return 0;
}
