#include "platform/sound.h"

#include <mutex>

#include "platform/hardware.h"
#include "sim/sim_machine.h"

namespace plat {

namespace {

class NoSound : public SoundBackend {
public:
    std::vector<SoundDeviceCaps> devices(SoundKind) override { return {}; }
    uint32_t mixer_lines(unsigned, std::vector<MixerLine>*) override { return kMmBadDeviceId; }
    uint32_t mixer_get(unsigned, uint32_t, std::vector<int32_t>*) override { return kMmBadDeviceId; }
    uint32_t mixer_set(unsigned, uint32_t, const std::vector<int32_t>&) override { return kMmBadDeviceId; }
    uint32_t play(unsigned, const WaveFormat&, const std::vector<uint8_t>&) override { return kMmBadDeviceId; }
    bool playing(unsigned) override { return false; }
    void stop(unsigned) override {}
    uint32_t record(unsigned, const WaveFormat&, uint32_t, std::vector<uint8_t>*) override { return kMmBadDeviceId; }
};

}  // namespace

bool wave_format_of_key(uint32_t key, WaveFormat* out) {
    if (key == 0 || key > 0x800 || (key & (key - 1))) return false;
    unsigned bit = 0;
    while ((1u << bit) != key) ++bit;
    WaveFormat f;
    f.tag = 1;
    f.rate = bit < 4 ? 11025 : bit < 8 ? 22050 : 44100;
    // Within each rate: mono 8, stereo 8, mono 16, stereo 16.
    f.channels = (bit & 1) ? 2 : 1;
    f.bits = (bit & 2) ? 16 : 8;
    f.block_align = static_cast<uint16_t>(f.channels * f.bits / 8);
    f.avg_bytes = f.rate * f.block_align;
    *out = f;
    return true;
}

SoundBackend& sound() {
    static NoSound none;
    Machine& m = machine();
    // The simulated machine owns its codec; the host's cards are ALSA's,
    // whatever host machine is installed.
    if (auto* s = dynamic_cast<sim::SimMachine*>(&m)) {
        SoundBackend* b = s->sound_backend();
        return b ? *b : none;
    }
    if (m.name() != "host") return none;
    static std::mutex mu;
    static std::unique_ptr<SoundBackend> host;
    std::lock_guard g(mu);
    if (!host) host = make_host_sound();
    return *host;
}

}  // namespace plat
