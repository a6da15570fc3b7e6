// What the audio module's sound layer finds and does on the machine it runs
// on, for the PC bed's audio case:
//
//   vsl_audioprobe cards                 the wave, MIDI and mixer devices, the
//                                        mixer lines and the mixer map of mixer 0
//   vsl_audioprobe tone HZ MS            plays a tone (44.1 kHz, 16-bit stereo,
//                                        half scale) on wave output 0 at full
//                                        volume through the MCI and waits for it
//   vsl_audioprobe loop NAME HZ MS       plays a tone on the first wave output
//                                        named NAME while recording the first
//                                        wave input of that name (22.05 kHz,
//                                        8-bit stereo), and measures both
//   vsl_audioprobe measure FILE HZ       the tone level of a wave file's left channel
//   vsl_audioprobe clip FILE HZ MS [KEY] writes a tone file as the tone command
//                                        plays it (or in the format of that
//                                        recording format key), without playing it
//
// Levels are the module's single-bin DFT over 8-bit samples (16-bit ones
// are taken by their high byte), given as the tone's amplitude in 8-bit
// steps and in dB.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "audio_mixer.h"
#include "audio_signal.h"
#include "audio_wave_devices.h"
#include "platform/mci.h"
#include "platform/sound.h"

namespace {

constexpr double kAmplitude = 0.5;

// Left channel of interleaved samples as 8-bit bytes.
std::vector<uint8_t> left_bytes(const plat::WaveFormat& f, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    if (f.block_align == 0) return out;
    for (size_t at = 0; at + f.block_align <= data.size(); at += f.block_align)
        out.push_back(f.bits == 8 ? data[at] : static_cast<uint8_t>(static_cast<int8_t>(data[at + 1]) + 128));
    return out;
}

// The amplitude (8-bit steps) of the tone in mono bytes.
double amplitude(const std::vector<uint8_t>& mono, double rate, double hz, double* db) {
    double power = 0;
    *db = MeasureTonePower(mono.data(), mono.size(), rate, hz, 1, 0, &power);
    return mono.empty() ? 0 : 2 * std::sqrt(power) / static_cast<double>(mono.size());
}

std::vector<uint8_t> tone(const plat::WaveFormat& f, double hz, uint32_t ms) {
    std::vector<uint8_t> data;
    const auto frames = static_cast<size_t>(static_cast<uint64_t>(f.rate) * ms / 1000);
    for (size_t n = 0; n < frames; ++n) {
        const double x = kAmplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / f.rate);
        for (int c = 0; c < f.channels; ++c) {
            if (f.bits == 8) {
                data.push_back(static_cast<uint8_t>(std::lround(128 + 127 * x)));
            } else {
                const auto s = static_cast<int16_t>(std::lround(32767 * x));
                data.push_back(static_cast<uint8_t>(s & 0xFF));
                data.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            }
        }
    }
    return data;
}

bool write_tone(const char* file, const plat::WaveFormat& f, const std::vector<uint8_t>& data) {
    WaveFileFormat wf;
    wf.tag = 1, wf.channels = f.channels, wf.rate = f.rate, wf.avgBytes = f.avg_bytes, wf.blockAlign = f.block_align,
    wf.bits = f.bits;
    CWaveSoundWrite w;
    if (w.Open(file, wf) || w.Write(static_cast<uint32_t>(data.size()), data.data()) ||
        w.Close(static_cast<uint32_t>(data.size() / 2))) {
        std::printf("%s could not be written\n", file);
        return false;
    }
    return true;
}

void report(const char* what, const plat::WaveFormat& f, const std::vector<uint8_t>& data, double hz) {
    const std::vector<uint8_t> mono = left_bytes(f, data);
    double db = 0, off = 0;
    const double a = amplitude(mono, f.rate, hz, &db);
    const double other = amplitude(mono, f.rate, hz * 1.5, &off);
    std::printf("%s rate=%u frames=%zu amplitude=%.2f db=%.2f off-tone-amplitude=%.2f\n", what, f.rate, mono.size(), a,
                db, other);
}

int cards() {
    plat::SoundBackend& s = plat::sound();
    const std::pair<plat::SoundKind, const char*> kinds[] = {{plat::SoundKind::WaveOut, "waveout"},
                                                             {plat::SoundKind::WaveIn, "wavein"},
                                                             {plat::SoundKind::MidiOut, "midiout"},
                                                             {plat::SoundKind::Mixer, "mixer"}};
    for (const auto& [kind, name] : kinds) {
        const auto list = s.devices(kind);
        for (size_t i = 0; i < list.size(); ++i) std::printf("%s %zu %s\n", name, i, list[i].name.c_str());
    }
    const size_t mixers = s.devices(plat::SoundKind::Mixer).size();
    for (unsigned m = 0; m < mixers; ++m) {
        std::vector<plat::MixerLine> lines;
        if (s.mixer_lines(m, &lines) != plat::kMmOk) continue;
        for (const plat::MixerLine& l : lines)
            std::printf("line %u %u %d %s controls=%zu\n", m, l.destination, l.source, l.name.c_str(), l.controls.size());
    }
    AudioMixer map;
    std::printf("map valid=%d wave-out=%u line-in=%u mic-in=%u cd-in=%u\n", map.IsValid() ? 1 : 0,
                map.GetOutputSourceIndex(kLineWaveOut), map.GetInputSourceIndex(kLineLineIn),
                map.GetInputSourceIndex(kLineMicIn), map.GetInputSourceIndex(kLineCdIn));
    // The recording list after choosing a source by name, item by item.
    uint32_t list = 0;
    if (map.GetControlID(map.GetLineID(kLineRecording), plat::kMixerMux, &list) != 0)
        map.GetControlID(map.GetLineID(kLineRecording), plat::kMixerMixer, &list);
    for (const auto& [kind, name] : {std::pair{kLineMicIn, "mic"}, std::pair{kLineLineIn, "line"}}) {
        map.SelectRecordSourceByName(kind, 1);
        std::vector<int32_t> values;
        s.mixer_get(0, list, &values);
        std::string text;
        for (int32_t v : values) text += " " + std::to_string(v);
        std::printf("select %s:%s\n", name, text.c_str());
    }
    return 0;
}

int play_tone(double hz, uint32_t ms) {
    AudioMixer mixer;
    for (uint32_t kind : {kLineOutput, kLineWaveOut}) {
        std::printf("volume %u: %u\n", kind, mixer.SetVolume(kind, 0xFFFFFFFFu));
        mixer.SetMute(kind, 0);
    }
    plat::WaveFormat f;
    plat::wave_format_of_key(0x800, &f);
    const std::vector<uint8_t> data = tone(f, hz, ms);
    if (!write_tone("tone.wav", f, data)) return 1;
    report("played", f, data, hz);
    MCIWaveDevicePlay player;
    uint32_t r = player.Open(0, "tone.wav");
    if (r == 0) r = player.PlayToEnd();
    std::printf("play result %u done=%d\n", r, player.IsDone() ? 1 : 0);
    return r == 0 ? 0 : 1;
}

int loop(const std::string& name, double hz, uint32_t ms) {
    plat::SoundBackend& s = plat::sound();
    auto find = [&](plat::SoundKind kind, int skip) {
        const auto list = s.devices(kind);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name.find(name) != std::string::npos && skip-- == 0) return static_cast<int>(i);
        return -1;
    };
    const int out = find(plat::SoundKind::WaveOut, 0), in = find(plat::SoundKind::WaveIn, 0);
    if (out < 0 || in < 0) {
        std::printf("no loop-back devices named %s\n", name.c_str());
        return 1;
    }
    plat::WaveFormat f;
    plat::wave_format_of_key(0x20, &f);  // 22.05 kHz, 8-bit stereo
    // The tone outlasts the recording, which starts once it plays.
    const std::vector<uint8_t> played = tone(f, hz, ms + 1000);
    uint32_t r = s.play(static_cast<unsigned>(out), f, played);
    std::printf("play on %d: %u\n", out, r);
    if (r) return 1;
    std::vector<uint8_t> recorded;
    r = s.record(static_cast<unsigned>(in), f, ms, &recorded);
    s.stop(static_cast<unsigned>(out));
    std::printf("record on %d: %u bytes=%zu\n", in, r, recorded.size());
    if (r) return 1;
    // Through the module's file writer and data reader, as a test analyses it.
    WaveFileFormat wf;
    wf.tag = 1, wf.channels = f.channels, wf.rate = f.rate, wf.avgBytes = f.avg_bytes, wf.blockAlign = f.block_align,
    wf.bits = f.bits;
    CWaveSoundWrite w;
    if (w.Open("tempfile.wav", wf) || w.Write(static_cast<uint32_t>(recorded.size()), recorded.data()) ||
        w.Close(static_cast<uint32_t>(recorded.size()))) {
        std::printf("tempfile.wav could not be written\n");
        return 1;
    }
    plat::WaveFormat back;
    std::vector<uint8_t> data;
    if (plat::mci_read_wave_file("tempfile.wav", &back, &data)) {
        std::printf("tempfile.wav could not be read\n");
        return 1;
    }
    report("played", f, std::vector<uint8_t>(played.begin(), played.begin() + static_cast<long>(data.size())), hz);
    report("recorded", back, data, hz);
    return 0;
}

int clip(const char* file, double hz, uint32_t ms, uint32_t key) {
    plat::WaveFormat f;
    plat::wave_format_of_key(key, &f);
    const std::vector<uint8_t> data = tone(f, hz, ms);
    if (!write_tone(file, f, data)) return 1;
    report("clip", f, data, hz);
    return 0;
}

int measure(const std::string& file, double hz) {
    plat::WaveFormat f;
    std::vector<uint8_t> data;
    if (const uint32_t r = plat::mci_read_wave_file(file, &f, &data)) {
        std::printf("%s: MCI error %u\n", file.c_str(), r);
        return 1;
    }
    report("file", f, data, hz);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "cards") return cards();
    if (what == "tone" && argc == 4) return play_tone(std::atof(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])));
    if (what == "loop" && argc == 5)
        return loop(argv[2], std::atof(argv[3]), static_cast<uint32_t>(std::atoi(argv[4])));
    if (what == "measure" && argc == 4) return measure(argv[2], std::atof(argv[3]));
    if (what == "clip" && (argc == 5 || argc == 6))
        return clip(argv[2], std::atof(argv[3]), static_cast<uint32_t>(std::atoi(argv[4])),
                    argc == 6 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)) : 0x800);
    std::fprintf(stderr, "usage: vsl_audioprobe cards | tone HZ MS | loop NAME HZ MS | measure FILE HZ | clip FILE HZ MS [KEY]\n");
    return 2;
}
