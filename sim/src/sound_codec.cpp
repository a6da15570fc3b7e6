/*
 * Models a sound codec in memory: playing stores the samples and a start tick, and recording
 * computes its samples from that stored sound, the CD drives' playback and generated noise. The
 * mixer sits between the two, as output volumes and mutes shape what the inputs hear, and the
 * record list with the input lines decides what is captured. The constructor fixes the order of
 * the lines, and later code finds lines by position and controls by id arithmetic. Calls that
 * touch changing state take mu_, while helpers such as output_at and input_source expect it held.
 * The port handlers drive a loopback fixture and a relay board that can alter the jack state.
 */
#include "sim/sound_codec.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "platform/clock.h"

namespace sim {

namespace {

constexpr uint32_t kControlsPerLine = 4;  // volume, mute, list (destinations), spare
// A volume of 65535 is a gain of exactly 1.
constexpr double kFull = 65535.0;

// Converts decibels to an amplitude factor, so -20 gives 0.1 and 20 gives 10. At -200 or below the
// result is exactly zero, which lets a description switch a path off completely.
double from_db(double db) { return db <= -200 ? 0.0 : std::pow(10.0, db / 20.0); }

// Builds a line with its volume and mute controls; a negative source marks the destination line
// itself. The index must be the line's position in lines_, because the control ids are derived
// from it.
plat::MixerLine make_line(uint32_t destination, int32_t source, const std::string& name, uint32_t component,
                          uint32_t index) {
    plat::MixerLine l;
    l.destination = destination;
    l.source = source;
    // The source is stored plus one in the upper half, so that source 0 does not collide with its
    // destination. Source 2 of destination 1 becomes 0x00030001.
    l.id = source < 0 ? destination : (static_cast<uint32_t>(source + 1) << 16) | destination;
    l.name = name;
    l.component = component;
    l.channels = 2;
    plat::MixerControl v;
    v.id = index * kControlsPerLine + 1;
    v.type = plat::kMixerVolume;
    v.name = "Volume";
    l.controls.push_back(v);
    plat::MixerControl m;
    m.id = index * kControlsPerLine + 2;
    m.type = plat::kMixerMute;
    m.name = "Mute";
    // Uniform means one value for both channels, which is why mixer_get returns a single number
    // for a mute.
    m.uniform = true;
    m.minimum = 0;
    m.maximum = 1;
    l.controls.push_back(m);
    return l;
}

// A small generator of its own, so a recording's noise is the same every run.
double noise_sample(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    // Takes the 16 bits above the lowest eight and maps 0..65535 to -1 up to just under 1.
    return ((*state >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

// Reads one sample as a fraction of full scale. A mono sound answers both channels with its single
// one, and a read past the end gives silence. Samples of 8 bits are unsigned around 128, and those
// of 16 bits are signed with the low byte first.
double sample_of(const plat::WaveFormat& f, const std::vector<uint8_t>& data, size_t frame, int channel) {
    const int ch = f.channels > 1 ? channel : 0;
    const size_t bytes = f.bits / 8;
    const size_t at = frame * f.block_align + static_cast<size_t>(ch) * bytes;
    if (at + bytes > data.size()) return 0;
    if (f.bits == 8) return (data[at] - 128) / 127.0;
    const auto v = static_cast<int16_t>(data[at] | data[at + 1] << 8);
    return v / 32767.0;
}

}  // namespace

// Lays out lines_ as the master output, the kOutCount output sources, the recording destination
// and then the kInCount inputs. output_at and record index into this order directly, so a line
// added or moved here must be followed there.
SoundCodec::SoundCodec(const SoundDescription& d) : d_(d), jacks_(d.jacks) {
    static const char* const kOutNames[] = {"Wave", "SW Synth", "CD Audio", "Line In", "Microphone", "PC Speaker",
                                            "Aux"};
    static const uint32_t kOutComponents[] = {plat::kComponentSrcWaveOut,   plat::kComponentSrcSynthesizer,
                                              plat::kComponentSrcCompactDisc, plat::kComponentSrcLine,
                                              plat::kComponentSrcMicrophone, plat::kComponentSrcPcSpeaker,
                                              plat::kComponentSrcAuxiliary};
    static const char* const kInUpper[] = {"CD", "LINE IN", "MIC", "AUX", "WAVE"};
    static const char* const kInMixed[] = {"CD Audio", "Line In", "Microphone", "Aux", "Wave Out Mix"};
    static const char* const kInItems[] = {"CD", "Line In", "Mic", "Aux", "Wave"};
    static const uint32_t kInComponents[] = {plat::kComponentSrcCompactDisc, plat::kComponentSrcLine,
                                             plat::kComponentSrcMicrophone, plat::kComponentSrcAuxiliary,
                                             plat::kComponentSrcWaveOut};
    uint32_t index = 0;
    Line out;
    out.info = make_line(0, -1, "Volume Control", plat::kComponentDstSpeakers, index++);
    out.info.connections = kOutCount;
    lines_.push_back(out);
    for (int s = 0; s < kOutCount; ++s) {
        Line l;
        l.info = make_line(0, s, kOutNames[s], kOutComponents[s], index++);
        lines_.push_back(l);
    }
    Line rec;
    // The index is not advanced yet, because the list control below takes its id from the same
    // line.
    rec.info = make_line(1, -1, "Recording Control", plat::kComponentDstWaveIn, index);
    rec.info.connections = kInCount;
    plat::MixerControl list;
    // The third id of this line, with remainder 3, so mixer_get and mixer_set reach the list
    // through their last branch.
    list.id = list_control_ = index * kControlsPerLine + 3;
    list.type = d.multi_select ? plat::kMixerMixer : plat::kMixerMux;
    list.name = d.multi_select ? "Mixer" : "Mux";
    list.uniform = true;
    list.items = kInCount;
    list.minimum = 0;
    list.maximum = 1;
    for (int s = 0; s < kInCount; ++s) list.item_names.push_back(kInItems[s]);
    rec.info.controls.push_back(list);
    lines_.push_back(rec);
    ++index;
    for (int s = 0; s < kInCount; ++s) {
        Line l;
        l.info = make_line(1, s, d.mixed_case_inputs ? kInMixed[s] : kInUpper[s], kInComponents[s], index++);
        lines_.push_back(l);
    }
    list_.assign(kInCount, 0);
    // One input is selected from the start, so a single-select list holds its one item before
    // anyone sets it.
    list_[kInLine] = 1;
}

// Lists the devices of one kind from the description; an absent codec has none of any kind. Wave
// devices are identical copies, whereas MIDI and auxiliary devices each take their name from their
// own entry.
std::vector<plat::SoundDeviceCaps> SoundCodec::devices(plat::SoundKind kind) {
    std::vector<plat::SoundDeviceCaps> out;
    if (!d_.present) return out;
    plat::SoundDeviceCaps c;
    // Names are cut to 31 characters, which with the terminator fit the 32-character field of the
    // Windows multimedia structures.
    c.name = d_.codec.substr(0, 31);
    c.manufacturer = d_.manufacturer;
    c.product = d_.product;
    c.driver_version = d_.version;
    switch (kind) {
    case plat::SoundKind::WaveOut:
        c.formats = d_.formats;
        c.channels = 2;
        c.support = plat::kWaveSupportVolume | plat::kWaveSupportLrVolume;
        out.assign(d_.wave_outs, c);
        break;
    case plat::SoundKind::WaveIn:
        c.formats = d_.formats;
        c.channels = 2;
        out.assign(d_.wave_ins, c);
        break;
    case plat::SoundKind::MidiOut:
    case plat::SoundKind::MidiIn:
        for (const SoundMidiDesc& m : d_.midi) {
            // Both directions share one description list, so each query keeps just the entries of
            // its own direction.
            if (m.input != (kind == plat::SoundKind::MidiIn)) continue;
            plat::SoundDeviceCaps mc = c;
            mc.name = m.name.substr(0, 31);
            mc.technology = m.input ? 0 : m.technology;
            mc.voices = m.input ? 0 : m.voices;
            mc.notes = m.input ? 0 : m.notes;
            mc.channels = 0xFFFF;
            mc.support = m.input ? 0 : plat::kWaveSupportVolume | 0x2;
            out.push_back(mc);
        }
        break;
    case plat::SoundKind::Aux:
        for (const SoundAuxDesc& a : d_.aux) {
            plat::SoundDeviceCaps ac = c;
            ac.name = a.name.substr(0, 31);
            ac.technology = a.technology;
            ac.support = 3;  // volume, left and right apart
            out.push_back(ac);
        }
        break;
    case plat::SoundKind::Mixer:
        // There is at most one mixer, which is why the mixer calls accept only number 0.
        if (!d_.no_mixer) {
            c.destinations = 2;
            out.push_back(c);
        }
        break;
    }
    return out;
}

uint32_t SoundCodec::mixer_lines(unsigned mixer, std::vector<plat::MixerLine>* lines) {
    if (!d_.present || d_.no_mixer || mixer != 0) return plat::kMmBadDeviceId;
    std::lock_guard g(mu_);
    lines->clear();
    for (const Line& l : lines_) lines->push_back(l.info);
    return plat::kMmOk;
}

// Finds the line that owns a control and reports the control's kind as 1 for volume, 2 for mute or
// 3 for the list. The pointer leads into lines_, so the caller must hold mu_ for as long as it
// uses it.
SoundCodec::Line* SoundCodec::line_of_control(uint32_t control, int* which) {
    for (Line& l : lines_)
        for (const plat::MixerControl& c : l.info.controls)
            if (c.id == control) {
                *which = static_cast<int>(control % kControlsPerLine);
                return &l;
            }
    return nullptr;
}

// Returns two values for a volume, one for a mute and one per input for the record list. An
// unknown control leaves the values untouched.
uint32_t SoundCodec::mixer_get(unsigned mixer, uint32_t control, std::vector<int32_t>* values) {
    if (!d_.present || d_.no_mixer || mixer != 0) return plat::kMmBadDeviceId;
    std::lock_guard g(mu_);
    int which = 0;
    Line* l = line_of_control(control, &which);
    if (!l) return plat::kMixerInvalidControl;
    if (which == 1) *values = {l->volume[0], l->volume[1]};
    else if (which == 2) *values = {l->mute};
    else *values = list_;
    return plat::kMmOk;
}

uint32_t SoundCodec::mixer_set(unsigned mixer, uint32_t control, const std::vector<int32_t>& values) {
    if (!d_.present || d_.no_mixer || mixer != 0) return plat::kMmBadDeviceId;
    std::lock_guard g(mu_);
    int which = 0;
    Line* l = line_of_control(control, &which);
    if (!l) return plat::kMixerInvalidControl;
    if (values.empty()) return plat::kMmInvalidParam;
    if (which == 1) {
        for (int c = 0; c < 2; ++c) {
            // A single value serves both channels, since the index is held to the last value
            // given.
            const int32_t v = values[std::min<size_t>(static_cast<size_t>(c), values.size() - 1)];
            if (v < 0 || v > 0xFFFF) return plat::kMixerInvalidValue;
            // Rounds down to a multiple of the step, as coarse hardware would: with a step of
            // 0x1000, 0x1234 is stored as 0x1000. A step of zero keeps the value and also avoids
            // dividing by zero.
            l->volume[c] = d_.volume_step ? v - v % static_cast<int32_t>(d_.volume_step) : v;
        }
    } else if (which == 2) {
        l->mute = values[0] != 0;
    } else {
        if (values.size() != list_.size()) return plat::kMmInvalidParam;
        // The selection is worked out in a copy, so a refused request leaves list_ as it was.
        std::vector<int32_t> next(values.size());
        // Any nonzero value becomes 1, which the search for the first 1 below depends on.
        for (size_t i = 0; i < values.size(); ++i) next[i] = values[i] != 0;
        // A single-select list keeps exactly one item: the first one set.
        if (!d_.multi_select) {
            const auto first = std::find(next.begin(), next.end(), 1);
            if (first == next.end()) return plat::kMixerInvalidValue;
            std::fill(next.begin(), next.end(), 0);
            *first = 1;
        }
        list_ = next;
    }
    return plat::kMmOk;
}

// Gives a line's gain from 0 to 1. With a stuck mute the switch still stores and reports its
// setting but no longer silences the line.
double SoundCodec::level(const Line& l, int channel) const {
    return l.mute && !d_.stuck_mute ? 0.0 : l.volume[channel] / kFull;
}

// Gives what the codec puts out at a time in milliseconds since play started, after the master and
// wave volumes. It is silent before the start, after the last frame and on a dead channel. At
// 44100 Hz, 10 ms falls on frame 441.
double SoundCodec::output_at(double ms, int channel) const {
    if (!play_active_ || ms < 0) return 0;
    if ((channel == 0 && d_.dead_left) || (channel == 1 && d_.dead_right)) return 0;
    const auto frame = static_cast<size_t>(ms * play_format_.rate / 1000.0);
    // The zero test must come first, because it guards the division.
    if (play_format_.block_align == 0 || frame >= play_data_.size() / play_format_.block_align) return 0;
    const Line& master = lines_[0];
    const Line& wave = lines_[1 + kOutWave];
    return sample_of(play_format_, play_data_, frame, channel) * level(master, channel) * level(wave, channel);
}

// Sums the tones of the drives that are playing at a given tick. The position advances 75 blocks a
// second, so 2000 ms after starting at block 0 it is block 150, and from the end block on the
// drive is silent.
double SoundCodec::cd_signal(const std::vector<CdPlayback>& plays, double tick, int channel) {
    constexpr double kBlocksPerMs = 75.0 / 1000.0;
    constexpr double kAmplitude = 0.5;
    double x = 0;
    for (const CdPlayback& p : plays) {
        const double since = tick - static_cast<double>(p.tick);
        if (p.paused || since < 0) continue;
        const double block = p.lba + since * kBlocksPerMs;
        if (block >= p.end) continue;
        const CdPlayback::Track* track = nullptr;
        // The last track starting at or before the block wins, so the tracks must be in ascending
        // order of start.
        for (const CdPlayback::Track& t : p.tracks)
            if (t.start <= block) track = &t;
        // The channel mask has bit 0 for left and bit 1 for right; a track without a frequency is
        // silent.
        if (!track || !track->hz || !(track->channels >> channel & 1)) continue;
        // The phase runs from the start of playback, so it depends only on the tick and repeated
        // calls agree with each other.
        x += kAmplitude * std::sin(2 * std::numbers::pi * track->hz * since / 1000.0);
    }
    return x;
}

// Gives one input's signal before its own volume is applied. The filter and noise states in the
// capture move on with every call, so record must call it frame by frame in time order.
double SoundCodec::input_source(int source, double ms, int channel, Capture* c) {
    if (source == kInWave) return output_at(ms, channel);
    if (source != kInLine && source != kInMic) return 0;
    if (source == kInMic && d_.dead_mic) return 0;
    const SoundFixtureDesc& f = d_.fixture;
    double mic = 0;
    if (source == kInMic) {
        // The internal speaker falls silent behind a line-out plug when the
        // codec mutes automatically.
        const bool speaker = !(f.automute && (jacks_ & 4));
        mic = from_db(d_.mic.noise_db) * noise_sample(&c->noise) +
              (speaker ? from_db(d_.mic.speaker_db) * output_at(ms, 0) : 0);
        // Without a fixture wired to the microphone, it hears just its own noise and the speaker.
        if (!f.to_mic) return mic;
    }
    if (!f.present) return mic;
    // The microphone input is mono: it hears the left channel.
    const int ch = source == kInMic ? 0 : channel;
    // Crosstalk adds a share of the opposite channel; at -20 dB that is a tenth of its amplitude.
    double x = output_at(ms, ch) + from_db(f.crosstalk_db) * output_at(ms, 1 - ch);
    // A headphone plug, bit 0 of the jacks, mutes the line output when the codec mutes by itself,
    // so the fixture receives nothing.
    if (f.automute && (jacks_ & 1)) x = 0;
    // A chain of one-pole low-pass stages, each feeding the next. The state is kept per source and
    // channel, so the inputs don't disturb each other.
    if (f.cutoff_hz > 0)
        for (double& y : c->stage[source][channel]) x = y += c->alpha * (x - y);
    x = from_db(f.gain_db) * x;
    if (ch == 1) x *= from_db(-f.balance_db);
    // Squaring a sine yields a tone at twice its frequency, which is the second harmonic. A peak
    // of 0.5 at -20 dB adds at most 0.1 * 0.25 = 0.025.
    x += from_db(f.harmonic_db) * x * x;
    // The offset and the noise come in last, so gain, filter and balance do not change them.
    return mic + x + f.dc + from_db(f.noise_db) * noise_sample(&c->noise);
}

// Checks the device and the format, then replaces whatever was playing and returns at once. Only
// plain PCM (tag 1) of 8 or 16 bits in one or two channels is taken, and the block size must
// match, for example 2 * 16 / 8 = 4, because sample_of steps by it.
uint32_t SoundCodec::play(unsigned device, const plat::WaveFormat& format, const std::vector<uint8_t>& data) {
    if (!d_.present || device >= d_.wave_outs) return plat::kMmBadDeviceId;
    if (d_.out_busy) return plat::kMmAllocated;
    if (format.tag != 1 || (format.bits != 8 && format.bits != 16) || format.channels == 0 || format.channels > 2 ||
        format.rate == 0 || format.block_align != format.channels * format.bits / 8)
        return plat::kWaveBadFormat;
    std::lock_guard g(mu_);
    play_format_ = format;
    play_data_ = data;
    play_start_ = plat::tick_count64();
    play_active_ = true;
    ++plays_;
    return plat::kMmOk;
}

// Nothing ends a sound actively; the time since play is compared with its length. 176400 bytes at
// 176400 bytes a second last 1000 ms.
bool SoundCodec::playing(unsigned) {
    std::lock_guard g(mu_);
    if (!play_active_ || play_format_.avg_bytes == 0) return false;
    const uint64_t length = play_data_.size() * 1000ull / play_format_.avg_bytes;
    return plat::tick_count64() - play_start_ < length;
}

// Leaves the samples in place, so last_played still returns them after a stop.
void SoundCodec::stop(unsigned) {
    std::lock_guard g(mu_);
    play_active_ = false;
}

// Computes the whole capture from the state at the moment of the call and then sleeps for its
// length. Mixer changes made during that sleep do not show in the data.
uint32_t SoundCodec::record(unsigned device, const plat::WaveFormat& format, uint32_t ms,
                            std::vector<uint8_t>* data) {
    if (!d_.present || device >= d_.wave_ins) return plat::kMmBadDeviceId;
    if (d_.in_busy) return plat::kMmAllocated;
    if (format.tag != 1 || (format.bits != 8 && format.bits != 16) || format.channels == 0 || format.channels > 2 ||
        format.rate == 0)
        return plat::kWaveBadFormat;
    // A short-capture fault shortens both the data and the wait; zero means no fault.
    const uint32_t taken = d_.short_capture_ms && d_.short_capture_ms < ms ? d_.short_capture_ms : ms;
    // The drives' state before the codec's lock: the source takes the machine's.
    std::vector<CdPlayback> plays;
    if (cd_source_ && !d_.dead_cd) plays = cd_source_();
    {
        std::lock_guard g(mu_);
        const uint64_t now = plat::tick_count64();
        const uint64_t frames = static_cast<uint64_t>(taken) * format.rate / 1000;
        // The capture's first frame sits this many milliseconds into the sound, so play has to
        // come before record for the output to be heard.
        const double start = static_cast<double>(plat::tick_count64() - play_start_);
        const Line& dest = lines_[1 + kOutCount];
        Capture capture;
        // Smoothing factor of a one-pole low-pass: a cut-off of 1000 Hz at 44100 Hz gives about
        // 0.133.
        if (d_.fixture.cutoff_hz > 0) capture.alpha = 1 - std::exp(-2 * std::numbers::pi * d_.fixture.cutoff_hz / format.rate);
        data->clear();
        data->reserve(frames * format.channels * format.bits / 8);
        for (uint64_t k = 0; k < frames; ++k) {
            const double t = start + static_cast<double>(k) * 1000.0 / format.rate;
            double v[2] = {0, 0};
            for (int s = 0; s < kInCount; ++s) {
                if (!list_[static_cast<size_t>(s)]) continue;
                const Line& src = lines_[2 + kOutCount + static_cast<size_t>(s)];
                // The CD runs on absolute ticks and not on the time since play, and it bypasses
                // the fixture.
                if (s == kInCd) {
                    const double at = static_cast<double>(now) + static_cast<double>(k) * 1000.0 / format.rate;
                    double l = cd_signal(plays, at, 0) * level(src, 0), r = cd_signal(plays, at, 1) * level(src, 1);
                    // A mono capture reads only v[0] below, so both CD channels are averaged into
                    // it first.
                    if (format.channels == 1) l = r = (l + r) / 2;
                    v[0] += l;
                    v[1] += r;
                    continue;
                }
                for (int c = 0; c < 2; ++c) v[c] += input_source(s, t, c, &capture) * level(src, c);
            }
            for (int c = 0; c < format.channels; ++c) {
                double x = v[format.channels == 1 ? 0 : c] * level(dest, c);
                // Without the clamp, inputs adding up past full scale would overflow the sample
                // types instead of clipping.
                x = std::clamp(x, -1.0, 1.0);
                if (format.bits == 8) {
                    // Full scale runs from 1 to 255 around the silent value 128.
                    data->push_back(static_cast<uint8_t>(std::lround(128 + x * 127)));
                } else {
                    const auto s = static_cast<int16_t>(std::lround(x * 32767));
                    data->push_back(static_cast<uint8_t>(s & 0xFF));
                    data->push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
                }
            }
        }
    }
    // The wait comes after the lock is released, so other calls on the codec can go on meanwhile.
    plat::sleep_ms(taken);
    return plat::kMmOk;
}

// Returns false and leaves the value alone when the codec has no jack sensing.
bool SoundCodec::jack_sense(uint8_t* value) {
    if (!d_.present || !d_.sense) return false;
    std::lock_guard g(mu_);
    *value = jacks_;
    return true;
}

uint32_t SoundCodec::port_in(uint16_t port, unsigned) {
    if (port >= 0x378 && port <= 0x37A) {
        // The loopback fixture: held in reset it reads C8h (busy); listening,
        // bits 4 and 5 stay set while no tone comes over the CD audio cable.
        std::vector<CdPlayback> plays;
        // Only the status port needs the drives, and they are asked before mu_ is taken, in the
        // same lock order as record.
        if (port == 0x379 && cd_source_ && !d_.dead_cd) plays = cd_source_();
        std::lock_guard g(mu_);
        if (port == 0x378) return plux_data_;
        if (port == 0x37A) return 0;
        if (!plux_listening_) return 0xC8;
        const double now = static_cast<double>(plat::tick_count64());
        bool tone = false;
        // A tone shows within a few milliseconds of listening.
        for (int i = 0; i < 8 && !tone; ++i)
            tone = std::fabs(cd_signal(plays, now + i * 0.3, 0)) + std::fabs(cd_signal(plays, now + i * 0.3, 1)) > 0.05;
        return tone ? 0x48 : 0x78;
    }
    std::lock_guard g(mu_);
    // The fault bits answer only in the ground-check state.
    const bool ground = (relay_ & 0x08) != 0;
    // Reading this port gives back the last byte written, with the first group of ground faults
    // added. The second group is read at the port after it.
    if (port == 0x1292) return relay_ | (ground ? d_.relay.ground_a : 0);
    return ground ? d_.relay.ground_b : 0;
}

// The fixture takes two steps, data first and then the strobe: data 0 with a strobe resets it,
// data 1 with a strobe starts it listening.
void SoundCodec::port_out(uint16_t port, unsigned, uint32_t value) {
    if (port == 0x378 || port == 0x37A) {
        // A strobe (control bit 0 raised) latches the data: 0 resets, 1 starts.
        std::lock_guard g(mu_);
        if (port == 0x378) plux_data_ = static_cast<uint8_t>(value);
        else if (value & 1) plux_listening_ = (plux_data_ & 1) != 0;
        return;
    }
    if (port != 0x1292) return;
    std::lock_guard g(mu_);
    relay_ = static_cast<uint8_t>(value);
    // Bit 6 of the relay byte unplugs the headphone jack and a clear bit plugs it in, while the
    // other jack bits stay. With automute this also decides whether the fixture hears the output.
    if (d_.relay.headphone) jacks_ = static_cast<uint8_t>((jacks_ & ~1) | ((relay_ & 0x40) ? 0 : 1));
}

void SoundCodec::set_jacks(uint8_t jacks) {
    std::lock_guard g(mu_);
    jacks_ = jacks;
}

uint8_t SoundCodec::jacks() {
    std::lock_guard g(mu_);
    return jacks_;
}

void SoundCodec::press_volume_button(bool up) {
    std::lock_guard g(mu_);
    // Moves both master channels by 4096 and holds them at the ends, so sixteen presses up from
    // zero reach 65535.
    for (int32_t& v : lines_[0].volume) v = std::clamp(v + (up ? 0x1000 : -0x1000), 0, 0xFFFF);
}

uint32_t SoundCodec::plays() {
    std::lock_guard g(mu_);
    return plays_;
}

std::vector<uint8_t> SoundCodec::last_played() {
    std::lock_guard g(mu_);
    return play_data_;
}

bool SoundCodec::mpeg_player(std::string* name) {
    if (!d_.present || d_.mpeg.empty()) return false;
    *name = d_.mpeg;
    return true;
}

// Accepts a file for playing and reports a fixed length of 1000 ms, whatever the file holds. MIDI
// needs a MIDI device in the description, and other kinds need an MPEG player. The duration is
// written only on success.
uint32_t SoundCodec::play_element(plat::SoundKind kind, const std::string& path, uint32_t* duration_ms) {
    if (!d_.present) return plat::kMmNoDriver;
    if (kind == plat::SoundKind::MidiOut && d_.midi.empty()) return plat::kMmNoDriver;
    if (kind != plat::SoundKind::MidiOut && d_.mpeg.empty()) return plat::kMmNoDriver;
    std::ifstream in(path, std::ios::binary);
    if (!in) return plat::kMmInvalidParam;
    char head[4] = {};
    in.read(head, 4);
    // Standard MIDI files begin with these four letters. A file shorter than that leaves zeros in
    // the buffer and is refused too.
    if (kind == plat::SoundKind::MidiOut && std::string(head, 4) != "MThd") return plat::kMmInvalidParam;
    *duration_ms = 1000;
    std::lock_guard g(mu_);
    element_end_ = plat::tick_count64() + *duration_ms;
    return plat::kMmOk;
}

}  // namespace sim
