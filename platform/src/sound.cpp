/*
 * Turns a single-bit wave format key into a PCM format, and hands out the machine's sound back end
 * or, where there is none, one without devices, so callers need no null check.
 */
#include "platform/sound.h"

#include "platform/machine.h"

namespace plat {

namespace {

// It lists no devices, so any device number given to it is out of range.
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
    // Accepts exactly one set bit among bits 0 to 11.
    if (key == 0 || key > 0x800 || (key & (key - 1))) return false;
    unsigned bit = 0;
    while ((1u << bit) != key) ++bit;
    WaveFormat f;
    f.tag = 1;
    // Key 0x40 is bit 6: 22050 Hz, mono, 16 bits, hence 2 bytes a block and 44100 bytes a second.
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
    SoundBackend* b = machine().sound();
    return b ? *b : none;
}

}  // namespace plat
