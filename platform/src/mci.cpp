/*
 * Opens, plays, records, saves and queries wave, sequencer and video elements through the sound
 * backend, as numbered devices in one process-wide table. mci_open checks the backend and the
 * element, reads a wave file whole into memory and hands out an id; later calls look the id up and
 * work on the shared device until mci_close removes it. No thread follows a running play: its
 * position is computed from the tick count when asked for, and that query also notices the end.
 * The table's lock covers the map but not the fields of a device, so calls on one id must take
 * turns.
 */
#include "platform/mci.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/mmio.h"
#include "platform/paths.h"

namespace plat {

namespace {

// The low 16 bits are left for the device id: device 3 reports window 0x00D10003.
constexpr uint32_t kVideoWindowBase = 0x00D10000u;

struct MciDevice {
    MciType type = MciType::WaveAudio;
    std::string element;
    WaveFormat format;
    // The samples of the opened file or of the last recording, without any header.
    std::vector<uint8_t> data;
    // Filled in by mci_play from the backend's answer, so it is 0 until the first play.
    uint32_t length_ms = 0;      // sequencer and video elements
    uint32_t position_ms = 0;    // where a stopped device stands
    uint64_t play_tick = 0;      // when the running play started
    uint32_t play_from = 0;
    // Can remain true after the sound has run out, until position_of is next called.
    bool playing = false;
    bool window_shown = false;
};

struct Table {
    std::mutex mu;
    // Shared ownership lets a call that already found its device finish even if mci_close erases
    // the entry meanwhile.
    std::map<uint32_t, std::shared_ptr<MciDevice>> devices;
    uint32_t next = 1;
};

// Never destroyed, so calls made while the process's static objects are being torn down still find
// a table.
Table& table() {
    static Table* t = new Table;
    return *t;
}

std::shared_ptr<MciDevice> find(uint32_t id) {
    Table& t = table();
    std::lock_guard g(t.mu);
    const auto it = t.devices.find(id);
    return it == t.devices.end() ? nullptr : it->second;
}

uint32_t length_of(const MciDevice& d) {
    if (d.type != MciType::WaveAudio) return d.length_ms;
    // Milliseconds from bytes: 33075 bytes at 22050 bytes per second are 1500 ms. The 64-bit
    // product matters, as 32 bits would overflow beyond about 4 MB of samples.
    return d.format.avg_bytes ? static_cast<uint32_t>(d.data.size() * 1000ull / d.format.avg_bytes) : 0;
}

// Not a pure query: once the elapsed time reaches the length it marks the device stopped at its
// end. A play from 1000 ms is at 1500 after 500 ticks; with a length of 1200 it returns 1200 and
// clears playing.
uint32_t position_of(MciDevice& d) {
    const uint32_t length = length_of(d);
    if (d.playing) {
        const uint64_t at = d.play_from + (tick_count64() - d.play_tick);
        if (at >= length) {
            d.playing = false;
            d.position_ms = length;
        } else {
            return static_cast<uint32_t>(at);
        }
    }
    return d.position_ms < length ? d.position_ms : length;
}

// input chooses between the recording and playback variants of an error. Codes not listed become a
// hardware error.
uint32_t from_mm(uint32_t r, bool input) {
    switch (r) {
    case kMmOk: return 0;
    case kMmAllocated: return input ? kMciErrWaveInputsInUse : kMciErrWaveOutputsInUse;
    case kWaveBadFormat: return input ? kMciErrWaveInputsUnsuitable : kMciErrWaveOutputsUnsuitable;
    case kMmBadDeviceId:
    case kMmNoDriver: return kMciErrDeviceNotInstalled;
    case kMmNoMem: return kMciErrOutOfMemory;
    default: return kMciErrHardware;
    }
}

// Accepts plain PCM only. It also ensures the non-zero block_align that mci_play divides by. Two
// channels of 16 bits need a block_align of 4.
bool sane(const WaveFormat& f) {
    return f.tag == 1 && f.channels >= 1 && f.channels <= 8 && f.rate >= 1 && f.rate <= 768000 &&
           (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32) &&
           f.block_align == f.channels * f.bits / 8 && f.avg_bytes != 0;
}

// Writes the fmt and data chunks inside a RIFF chunk, closing each inner chunk before the next
// begins. The chain stops at the first failure, when the file has already been created.
bool write_wave_file(const std::string& file, const WaveFormat& f, const std::vector<uint8_t>& data) {
    MmFile out;
    if (!out.create(file)) return false;
    MmChunk riff;
    riff.id = kFourccRiff;
    riff.form = fourcc("WAVE");
    MmChunk fmt;
    fmt.id = fourcc("fmt ");
    MmChunk chunk;
    chunk.id = fourcc("data");
    uint8_t rec[16];
    // Stores the low byte first whatever the host's byte order: 22050 (0x5622) becomes 22 56 00
    // 00.
    auto put = [&rec](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) rec[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, f.tag, 2);
    put(2, f.channels, 2);
    put(4, f.rate, 4);
    put(8, f.avg_bytes, 4);
    put(12, f.block_align, 2);
    put(14, f.bits, 2);
    return out.create_chunk(&riff) && out.create_chunk(&fmt) && out.write(rec, sizeof rec) == sizeof rec &&
           out.ascend(&fmt) && out.create_chunk(&chunk) &&
           (data.empty() || out.write(data.data(), data.size()) == static_cast<long>(data.size())) &&
           out.ascend(&chunk) && out.ascend(&riff);
}

}  // namespace

// *format is set only on success, but *data may already be resized when a late read fails, so
// callers should ignore it after an error.
uint32_t mci_read_wave_file(const std::string& file, WaveFormat* format, std::vector<uint8_t>* data) {
    MmFile in;
    if (!in.open_read(file)) return kMciErrFileNotFound;
    MmChunk riff, fmt, chunk;
    if (!in.descend(&riff, nullptr, kFourccRiff, fourcc("WAVE")) || riff.form != fourcc("WAVE"))
        return kMciErrInvalidFile;
    // A longer fmt chunk is accepted: the first 16 bytes are used and ascend leaves the rest
    // behind.
    if (!in.descend(&fmt, &riff, fourcc("fmt ")) || fmt.size < 16) return kMciErrInvalidFile;
    uint8_t rec[16];
    if (in.read(rec, sizeof rec) != sizeof rec) return kMciErrInvalidFile;
    // Goes from the highest byte down, the reverse of put in write_wave_file.
    auto get = [&rec](int at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | rec[at + i];
        return v;
    };
    WaveFormat f;
    f.tag = static_cast<uint16_t>(get(0, 2));
    f.channels = static_cast<uint16_t>(get(2, 2));
    f.rate = get(4, 4);
    f.avg_bytes = get(8, 4);
    f.block_align = static_cast<uint16_t>(get(12, 2));
    f.bits = static_cast<uint16_t>(get(14, 2));
    if (!sane(f)) return kMciErrInvalidFile;
    // data is a sibling of fmt inside the RIFF chunk, so fmt has to be left before the search.
    if (!in.ascend(&fmt) || !in.descend(&chunk, &riff, fourcc("data"))) return kMciErrInvalidFile;
    data->resize(chunk.size);
    if (chunk.size && in.read(data->data(), chunk.size) != static_cast<long>(chunk.size)) return kMciErrInvalidFile;
    *format = f;
    return 0;
}

// *id is written only on success. A wave device with an empty element is meant for recording, so
// it needs an input device; one with a file needs an output.
uint32_t mci_open(MciType type, const std::string& element, uint32_t* id) {
    auto d = std::make_shared<MciDevice>();
    d->type = type;
    d->element = element;
    SoundBackend& s = sound();
    switch (type) {
    case MciType::WaveAudio:
        if (s.devices(element.empty() ? SoundKind::WaveIn : SoundKind::WaveOut).empty())
            return kMciErrDeviceNotInstalled;
        if (!element.empty()) {
            if (const uint32_t r = mci_read_wave_file(element, &d->format, &d->data)) return r;
        } else {
            wave_format_of_key(0x10, &d->format);  // 22.05 kHz, 8-bit mono until set
        }
        break;
    case MciType::Sequencer:
        if (s.devices(SoundKind::MidiOut).empty()) return kMciErrDeviceNotInstalled;
        // Only the file's existence is checked here. Its contents are first judged by the backend
        // in mci_play.
        if (!element.empty() && !file_exists(map_path(element))) return kMciErrFileNotFound;
        break;
    case MciType::DigitalVideo: {
        std::string name;
        // The name is not used; the call only tells whether a player is present.
        if (!s.mpeg_player(&name)) return kMciErrDeviceNotInstalled;
        if (!element.empty() && !file_exists(map_path(element))) return kMciErrFileNotFound;
        break;
    }
    }
    // Locked only now, so that reading a large file does not hold up calls on other devices.
    Table& t = table();
    std::lock_guard g(t.mu);
    *id = t.next++;
    t.devices[*id] = d;
    return 0;
}

// The entry leaves the table first, so new calls on the id fail, and the backend is called after
// the lock is released.
uint32_t mci_close(uint32_t id) {
    std::shared_ptr<MciDevice> d;
    {
        Table& t = table();
        std::lock_guard g(t.mu);
        const auto it = t.devices.find(id);
        if (it == t.devices.end()) return kMciErrInvalidDeviceId;
        d = it->second;
        t.devices.erase(it);
    }
    if (d->type == MciType::WaveAudio && d->playing) sound().stop(0);
    return 0;
}

uint32_t mci_set_wave_format(uint32_t id, const WaveFormat& format) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (d->type != MciType::WaveAudio) return kMciErrUnsupportedFunction;
    if (!sane(format)) return kMciErrOutOfRange;
    // Samples already held were made in the old format and would be misread in a new one, so the
    // format can change only while there are none.
    if (!d->data.empty()) return kMciErrDeviceNotReady;
    d->format = format;
    return 0;
}

// Positions and lengths are in milliseconds throughout, so there is nothing to switch and only the
// id is checked.
uint32_t mci_set_time_ms(uint32_t id) { return find(id) ? 0 : kMciErrInvalidDeviceId; }

// Only the difference to - from counts: 2000 to 5000 records 3000 ms. The recording replaces
// earlier samples rather than being inserted at from, and leaves the position at its end. If the
// backend fails, the old samples remain.
uint32_t mci_record(uint32_t id, uint32_t from, uint32_t to) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (d->type != MciType::WaveAudio) return kMciErrUnsupportedFunction;
    if (to < from) return kMciErrOutOfRange;
    std::vector<uint8_t> samples;
    if (const uint32_t r = sound().record(0, d->format, to - from, &samples)) return from_mm(r, true);
    d->data = std::move(samples);
    d->position_ms = length_of(*d);
    return 0;
}

uint32_t mci_save(uint32_t id, const std::string& file) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (d->type != MciType::WaveAudio) return kMciErrUnsupportedFunction;
    if (file.empty()) return kMciErrMissingParameter;
    return write_wave_file(file, d->format, d->data) ? 0 : kMciErrInvalidFile;
}

// Starts the element and, with wait, blocks until it ends. The play fields are set only after the
// backend has accepted the sound, so a refused play does not mark the device as playing.
uint32_t mci_play(uint32_t id, Window callback, bool wait, bool from_start) {
    (void)callback;
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (from_start) d->position_ms = 0;
    const uint32_t start = position_of(*d);
    SoundBackend& s = sound();
    if (d->type == MciType::WaveAudio) {
        // Turns the start time into bytes, rounded down to a whole block so that no sample is
        // split. For 16-bit stereo at 44100 Hz, 333 ms gives 58741 bytes, rounded to 58740.
        const size_t skip = static_cast<size_t>(static_cast<uint64_t>(start) * d->format.avg_bytes / 1000) /
                            d->format.block_align * d->format.block_align;
        const std::vector<uint8_t> rest(d->data.begin() + static_cast<long>(std::min(skip, d->data.size())),
                                        d->data.end());
        if (const uint32_t r = s.play(0, d->format, rest)) return from_mm(r, false);
    } else {
        uint32_t length = 0;
        const uint32_t r = s.play_element(d->type == MciType::Sequencer ? SoundKind::MidiOut : SoundKind::Aux,
                                          map_path(d->element), &length);
        // An invalid parameter here is taken to mean a file the backend cannot play.
        if (r) return r == kMmInvalidParam ? kMciErrInvalidFile : from_mm(r, false);
        d->length_ms = length;
    }
    d->play_from = start;
    d->play_tick = tick_count64();
    d->playing = true;
    if (wait) {
        const uint32_t length = length_of(*d);
        // Two seconds beyond the remaining time, so a stalled backend cannot block the caller for
        // good: 4000 ms left allows 6000. Running into the deadline still returns 0.
        const uint64_t deadline = tick_count64() + (length - start) + 2000;
        while (position_of(*d) < length && tick_count64() < deadline) sleep_ms(10);
        // The computed position can reach the end before the backend has finished the samples, so
        // the wait goes on until it reports silence or the same deadline passes.
        if (d->type == MciType::WaveAudio)
            while (s.playing(0) && tick_count64() < deadline) sleep_ms(10);
    }
    return 0;
}

uint32_t mci_stop(uint32_t id) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    // Must come before playing is cleared, since position_of counts elapsed time only while it is
    // set. If the sound has already run out, this also clears the flag and the backend is not
    // stopped needlessly.
    d->position_ms = position_of(*d);
    if (d->playing && d->type == MciType::WaveAudio) sound().stop(0);
    d->playing = false;
    return 0;
}

uint32_t mci_seek_start(uint32_t id) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (d->playing && d->type == MciType::WaveAudio) sound().stop(0);
    d->playing = false;
    d->position_ms = 0;
    return 0;
}

uint32_t mci_status(uint32_t id, MciStatus item, uint32_t* value) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    switch (item) {
    case MciStatus::Position: *value = position_of(*d); return 0;
    case MciStatus::Length: *value = length_of(*d); return 0;
    // position_of is called for its side effect: without it a play that has run out would still be
    // reported as playing.
    case MciStatus::Mode: position_of(*d); *value = d->playing ? 526 : 525; return 0;  // playing, stopped
    case MciStatus::Window:
        // A shown video window has a handle of its own; no pixels are drawn.
        if (d->type != MciType::DigitalVideo || !d->window_shown) return kMciErrUnsupportedFunction;
        *value = kVideoWindowBase | (id & 0xFFFF);
        return 0;
    }
    return kMciErrUnsupportedFunction;
}

uint32_t mci_info_product(uint32_t id, std::string* product) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    SoundBackend& s = sound();
    if (d->type == MciType::DigitalVideo) return s.mpeg_player(product) ? 0 : kMciErrDeviceNotInstalled;
    // A wave device opened for recording is also named after the first wave output.
    const auto list = s.devices(d->type == MciType::Sequencer ? SoundKind::MidiOut : SoundKind::WaveOut);
    if (list.empty()) return kMciErrDeviceNotInstalled;
    *product = list[0].name;
    return 0;
}

uint32_t mci_window_show(uint32_t id, bool show) {
    auto d = find(id);
    if (!d) return kMciErrInvalidDeviceId;
    if (d->type != MciType::DigitalVideo) return kMciErrUnsupportedFunction;
    // Only sets the flag that lets mci_status give out the window handle.
    d->window_shown = show;
    return 0;
}

}  // namespace plat
