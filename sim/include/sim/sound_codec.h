// The sound codec model: wave outputs and inputs, MIDI and auxiliary
// devices and one mixer, with the loop-back fixture between the output and
// input jacks.
//
// The mixer has two destinations. Destination 0 ("Volume Control") mixes
// the wave, synthesizer, CD, line, microphone, PC speaker and auxiliary
// sources; destination 1 ("Recording Control") selects among CD, line,
// microphone, auxiliary and wave sources through its list control (single-
// select unless the description asks for a multiple-select list). Every
// line has a two-channel volume and a mute.
//
// A recording takes its samples from what the output plays at that time:
// the wave source is the output itself, taken before the jack; the line
// and microphone sources are the line out after the fixture (gain, second
// harmonic, crosstalk, DC offset, noise; nothing without a fixture). The
// CD source is what the optical drives play from their audio discs over
// the CD audio cable (a mono recording takes the mean of its channels).
// Time is the platform clock's, so a test on the manual clock records a
// tone played "at once".
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "sim/port_bus.h"
#include "sim/sound_description.h"

namespace sim {

// What one optical drive plays from its audio disc: where the play stood
// at a time of the platform clock, where it ends, and the tone each track
// carries (0 Hz: silence; channels bit 0 left, bit 1 right).
struct CdPlayback {
    struct Track {
        uint32_t start = 0;
        uint32_t hz = 0;
        uint8_t channels = 3;
    };
    uint64_t tick = 0;
    uint32_t lba = 0, end = 0;
    bool paused = false;
    std::vector<Track> tracks;
};

// The fixture's relay board answers at 1292h-1293h (claimed when the
// description has one); the audio-cable loopback fixture on the first
// parallel port answers at 378h-37Ah, listening on the drives' CD audio.
class SoundCodec : public plat::SoundBackend, public PortDevice {
public:
    explicit SoundCodec(const SoundDescription& d);

    std::vector<plat::SoundDeviceCaps> devices(plat::SoundKind kind) override;
    uint32_t mixer_lines(unsigned mixer, std::vector<plat::MixerLine>* lines) override;
    uint32_t mixer_get(unsigned mixer, uint32_t control, std::vector<int32_t>* values) override;
    uint32_t mixer_set(unsigned mixer, uint32_t control, const std::vector<int32_t>& values) override;
    uint32_t play(unsigned device, const plat::WaveFormat& format, const std::vector<uint8_t>& data) override;
    bool playing(unsigned device) override;
    void stop(unsigned device) override;
    uint32_t record(unsigned device, const plat::WaveFormat& format, uint32_t ms, std::vector<uint8_t>* data) override;
    bool jack_sense(uint8_t* value) override;
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool mpeg_player(std::string* name) override;
    uint32_t play_element(plat::SoundKind kind, const std::string& path, uint32_t* duration_ms) override;

    // Source indexes of the two destinations.
    enum OutputSource { kOutWave, kOutSynth, kOutCd, kOutLine, kOutMic, kOutPcSpeaker, kOutAux, kOutCount };
    enum InputSource { kInCd, kInLine, kInMic, kInAux, kInWave, kInCount };

    // For tests: plug or pull the jacks (bit 0 headphone, bit 1 microphone,
    // bit 2 line out).
    void set_jacks(uint8_t jacks);
    uint8_t jacks();
    // For tests: the operator presses the volume-up or volume-down button,
    // which moves the master volume one step (1000h) on both channels.
    void press_volume_button(bool up);
    // For tests: how many plays the wave output started, and the samples of
    // the last one.
    uint32_t plays();
    std::vector<uint8_t> last_played();
    const SoundDescription& description() const { return d_; }
    // The drives that play into the CD source; called without the codec's
    // lock held (it takes the machine's).
    void set_cd_source(std::function<std::vector<CdPlayback>()> source) { cd_source_ = std::move(source); }
    // The CD audio signal at a time of the platform clock (ms, -1..1).
    static double cd_signal(const std::vector<CdPlayback>& plays, double tick, int channel);

private:
    struct Line {
        plat::MixerLine info;
        int32_t volume[2] = {0xFFFF, 0xFFFF};
        int32_t mute = 0;
    };
    // The sample of the output (left 0, right 1) at a time in ms after the
    // play started, -1..1, after the wave and master volumes and mutes.
    double output_at(double ms, int channel) const;
    // What one capture carries from sample to sample: the noise generator
    // and the fixture's low-pass stages per channel.
    struct Capture {
        uint32_t noise = 0x2545F491u;
        double stage[kInCount][2][4] = {};  // by source and recorded channel
        double alpha = 1;
    };
    double input_source(int source, double ms, int channel, Capture* c);
    Line* line_of_control(uint32_t control, int* which);
    double level(const Line& l, int channel) const;

    SoundDescription d_;
    std::mutex mu_;
    std::vector<Line> lines_;       // destination 0, its sources, destination 1, its sources
    std::vector<int32_t> list_;     // the recording list's item values
    uint32_t list_control_ = 0;
    uint8_t jacks_ = 0;
    uint8_t relay_ = 0;
    // What the output plays.
    plat::WaveFormat play_format_;
    std::vector<uint8_t> play_data_;
    uint64_t play_start_ = 0;
    bool play_active_ = false;
    uint32_t plays_ = 0;
    uint64_t element_end_ = 0;
    std::function<std::vector<CdPlayback>()> cd_source_;
    bool plux_listening_ = true;  // the loopback fixture: started (else held in reset)
    uint8_t plux_data_ = 0;
};

}  // namespace sim
