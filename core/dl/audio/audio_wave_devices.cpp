/*
 * Wraps MCI devices for wave, video and MIDI playback and reads and writes RIFF wave files. The
 * device wrappers remember whether they hold an open device, so Close can be repeated and the
 * destructors can call it. The reader walks the chunks in Open, and Read then hands out the data
 * chunk piece by piece until Reset starts it again. The writer leaves its data chunk open for
 * Write and completes the file in Close. ReadWaveSamples loads a whole data chunk into one memory
 * block instead.
 */
#include "audio_wave_devices.h"

#include "audio_ids.h"
#include "platform/mci.h"
#include "platform/memory.h"

namespace {

// Wave files store the low byte first, whatever the host does: bytes 0x44 0xAC give 0xAC44, which
// is 44100.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint32_t kPcm = 1;
// Placeholder that Open writes into the fact chunk until Close knows the sample count.
constexpr uint32_t kFactUnknown = 0xFFFFFFFFu;

}  // namespace

uint32_t MCIWaveDevicePlay::Open(plat::Window window, const char* file) {
    window_ = window;
    const uint32_t r = device_.OpenFile(file);
    // Only a successful open sets the flag, so Close does not touch a device that failed to open.
    open_ = r == 0;
    return r;
}

uint32_t MCIWaveDevicePlay::Close() {
    if (!open_) return 0;
    open_ = false;
    return device_.Close();
}

uint32_t MCIWaveDeviceRec::Open(uint32_t formatKey) {
    const uint32_t r = device_.OpenFile("");
    if (r != 0) return r;
    // Set before the format is chosen: if SetFormat fails, the device is still open and Close must
    // release it.
    open_ = true;
    return device_.SetFormat(formatKey);
}

uint32_t MCIWaveDeviceRec::Close() {
    if (!open_) return 0;
    open_ = false;
    return device_.Close();
}

// Checks the RIFF form, reads the format chunk and ends at the start of the sample data. Each
// failure after the open closes the file.
uint32_t CWaveSoundRead::Open(const char* file) {
    if (!file_.open_read(file ? file : "")) return kWaveFileFail;
    auto fail = [this] {
        file_.close();
        return kWaveFileFail;
    };
    if (!file_.descend(&riff_, nullptr) || riff_.id != plat::kFourccRiff || riff_.form != plat::fourcc("WAVE"))
        return fail();
    plat::MmChunk fmt;
    if (!file_.descend(&fmt, &riff_, plat::fourcc("fmt ")) || fmt.size < 16) return fail();
    uint8_t rec[16];
    if (file_.read(rec, sizeof rec) != sizeof rec) return fail();
    format_ = WaveFileFormat{};
    format_.tag = get16(rec);
    format_.channels = get16(rec + 2);
    format_.rate = get32(rec + 4);
    format_.avgBytes = get32(rec + 8);
    format_.blockAlign = get16(rec + 12);
    format_.bits = get16(rec + 14);
    if (format_.tag != kPcm) {
        uint8_t size[2];
        // Formats other than PCM carry a 2-byte count of extra bytes after the 16 fixed ones. A
        // chunk of 50 bytes has room for 32 extra bytes (18 + 32); a count of 34 is refused before
        // it is read.
        if (fmt.size < 18 || file_.read(size, 2) != 2) return fail();
        const uint16_t extra = get16(size);
        if (fmt.size < 18u + extra) return fail();
        format_.extra.resize(extra);
        if (extra && file_.read(format_.extra.data(), extra) != extra) return fail();
    }
    // Leaves the format chunk, so that the search for the data chunk does not start inside it.
    if (!file_.ascend(&fmt)) return fail();
    return Reset() == 0 ? 0 : fail();
}

uint32_t CWaveSoundRead::Reset() {
    // The RIFF chunk's data begins with the 4-byte form type; the search starts behind it, at the
    // first inner chunk. This makes Reset usable at whatever point reading has reached.
    if (!file_.seek(riff_.data_offset + 4) || !file_.descend(&data_, &riff_, plat::fourcc("data"))) return kWaveFileFail;
    left_ = data_.size;
    return 0;
}

uint32_t CWaveSoundRead::Read(uint32_t count, uint8_t* buffer) {
    // Keeps reading inside the data chunk, as other chunks may follow: with 100 bytes left, a
    // request for 4096 becomes 100. A result of 0 means the end or a read error alike.
    if (count > left_) count = left_;
    const long n = file_.read(buffer, count);
    if (n <= 0) return 0;
    left_ -= static_cast<uint32_t>(n);
    return static_cast<uint32_t>(n);
}

// Writes everything up to the data chunk header and leaves that chunk open for Write to append to.
uint32_t CWaveSoundWrite::Open(const char* file, const WaveFileFormat& format) {
    if (!file_.create(file ? file : "")) return kWaveFileFail;
    riff_ = plat::MmChunk{};
    riff_.id = plat::kFourccRiff;
    riff_.form = plat::fourcc("WAVE");
    plat::MmChunk fmt, fact;
    fmt.id = plat::fourcc("fmt ");
    fact.id = plat::fourcc("fact");
    uint8_t rec[18];
    put16(rec, format.tag);
    put16(rec + 2, format.channels);
    put32(rec + 4, format.rate);
    put32(rec + 8, format.avgBytes);
    put16(rec + 12, format.blockAlign);
    put16(rec + 14, format.bits);
    put16(rec + 16, static_cast<uint16_t>(format.extra.size()));
    // PCM gets the plain 16-byte record; other formats add the count of extra bytes, 18 in total,
    // with the extra bytes behind.
    const size_t head = format.tag == kPcm ? 16 : 18;
    uint8_t factValue[4];
    put32(factValue, kFactUnknown);
    data_ = plat::MmChunk{};
    data_.id = plat::fourcc("data");
    const bool ok = file_.create_chunk(&riff_) && file_.create_chunk(&fmt) &&
                    file_.write(rec, head) == static_cast<long>(head) &&
                    (format.tag == kPcm || format.extra.empty() ||
                     file_.write(format.extra.data(), format.extra.size()) == static_cast<long>(format.extra.size())) &&
                    file_.ascend(&fmt) && file_.create_chunk(&fact) && file_.write(factValue, 4) == 4 &&
                    file_.ascend(&fact) && file_.create_chunk(&data_);
    if (!ok) {
        file_.close();
        return kWaveFileFail;
    }
    return 0;
}

uint32_t CWaveSoundWrite::Write(uint32_t count, const uint8_t* bytes) {
    return file_.write(bytes, count) == static_cast<long>(count) ? 0 : kWaveFileFail;
}

uint32_t CWaveSoundWrite::Close(uint32_t samples) {
    if (!file_.is_open()) return kWaveFileFail;
    // Ascending from the inner chunk to the outer one completes their sizes, so it must come
    // before the seek back to the fact chunk.
    bool ok = file_.ascend(&data_) && file_.ascend(&riff_) && file_.seek(0);
    plat::MmChunk riff, fact;
    ok = ok && file_.descend(&riff, nullptr) && file_.descend(&fact, &riff, plat::fourcc("fact")) && fact.size >= 4;
    uint8_t value[4];
    put32(value, samples);
    ok = ok && file_.write(value, 4) == 4;
    // The file is closed after a failed step too, so a second Close finds it shut and reports a
    // failure.
    file_.close();
    return ok ? 0 : kWaveFileFail;
}

uint32_t MCIVideoDevice::Open(const char* element) {
    return plat::mci_open(plat::MciType::DigitalVideo, element ? element : "", &deviceId_);
}

uint32_t MCIVideoDevice::Play(uint32_t flags, bool repeat) {
    (void)repeat;
    plat::mci_window_show(deviceId_, true);
    uint32_t handle = 0;
    // The device's own window handle is asked for on each play, since it serves as the callback
    // window below.
    if (const uint32_t r = plat::mci_status(deviceId_, plat::MciStatus::Window, &handle)) {
        window_ = 0;
        return r;
    }
    window_ = handle;
    return plat::mci_play(deviceId_, window_, (flags & kMciPlayWait) != 0);
}

uint32_t MCIVideoDevice::Stop() { return plat::mci_stop(deviceId_); }

uint32_t MCIVideoDevice::Close() {
    if (!deviceId_) return 0;
    const uint32_t r = plat::mci_close(deviceId_);
    // Cleared even when the close fails, so the destructor does not close the same id again.
    deviceId_ = 0;
    return r;
}

uint32_t MCIMidiDevice::Open(const char* file) {
    uint32_t id = 0;
    uint32_t r = plat::mci_open(plat::MciType::Sequencer, file ? file : "", &id);
    // A failed open leaves the earlier id in place.
    if (r == 0) deviceId_ = id;
    return r;
}

uint32_t MCIMidiDevice::Play(plat::Window callback, uint32_t flags) {
    return plat::mci_play(deviceId_, callback, (flags & kMciPlayWait) != 0);
}

uint32_t MCIMidiDevice::Stop() { return plat::mci_stop(deviceId_); }

uint32_t MCIMidiDevice::Close() {
    if (!deviceId_) return 0;
    const uint32_t r = plat::mci_close(deviceId_);
    deviceId_ = 0;
    return r;
}

uint32_t MCIMidiDevice::SeekToStart() { return plat::mci_seek_start(deviceId_); }

bool MCIMidiDevice::IsAtEnd() {
    uint32_t position = 0, length = 0;
    // A failing status query counts as not at the end, so a polling loop cannot rely on this alone
    // to stop.
    if (plat::mci_status(deviceId_, plat::MciStatus::Position, &position) != 0) return false;
    if (plat::mci_status(deviceId_, plat::MciStatus::Length, &length) != 0) return false;
    return position >= length;
}

void FreeWaveSamples(uint8_t** buffer) {
    // The handle is found from the address, so the buffer must be the start of a block locked by
    // ReadWaveSamples, or null.
    if (*buffer) plat::mem_free(plat::mem_handle_of(*buffer));
    *buffer = nullptr;
}

bool ReadWaveSamples(uint16_t* errorKey, uint8_t** buffer, uint32_t* length, const char* file) {
    plat::MmFile in;
    plat::MmChunk data;
    switch (plat::find_wave_data(in, file ? file : "", &data)) {
    case plat::WaveFind::kFound: break;
    case plat::WaveFind::kOpen: *errorKey = kKeyUnableToOpenWave; return false;
    case plat::WaveFind::kForm: *errorKey = kKeyInvalidFormat; return false;
    case plat::WaveFind::kFormat: *errorKey = kKeyFormatChunk; return false;
    case plat::WaveFind::kData: *errorKey = kKeyDataChunk; return false;
    case plat::WaveFind::kEmpty:
        *length = 0;
        *errorKey = kKeyEmptyData;
        return false;
    }
    *length = data.size;
    // The caller's pointer must be null or an earlier block from here, because it is freed at this
    // point.
    FreeWaveSamples(buffer);
    const plat::MemHandle block = plat::mem_alloc(0, data.size);
    *buffer = block ? static_cast<uint8_t*>(plat::mem_lock(block)) : nullptr;
    if (!*buffer) {
        // A block that was allocated but could not be locked is given back here, as *buffer holds
        // no address to free it by.
        if (block) plat::mem_free(block);
        *errorKey = kKeyNoMemory;
        return false;
    }
    // After a short read the block stays in *buffer although the result is false; FreeWaveSamples
    // or the next load releases it.
    if (in.read(*buffer, data.size) != static_cast<long>(data.size)) {
        *errorKey = kKeyDataChunk;
        return false;
    }
    return true;
}
