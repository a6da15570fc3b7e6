// Wave files as the audio module reads them: the MCI device's reader, the
// recorders' chunk reader and the loopback tests' data reader never read
// past the file, agree on the samples they find, and a file the MCI reads
// writes back and reads again unchanged.
#include <cstring>
#include <string>
#include <vector>

#include "audio_wave_devices.h"
#include "fuzz_support.h"
#include "platform/mci.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    const std::string file = dir + "/fuzz.wav";
    fuzz::write_file(file, std::string(reinterpret_cast<const char*>(data), size));

    plat::WaveFormat format;
    std::vector<uint8_t> samples;
    const uint32_t mci = plat::mci_read_wave_file(file, &format, &samples);
    if (mci == 0) FUZZ_CHECK(samples.size() <= size);

    uint16_t key = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    if (ReadWaveSamples(&key, &buffer, &length, file.c_str())) {
        FUZZ_CHECK(length <= size && length > 0);
        if (mci == 0) FUZZ_CHECK(length == samples.size() && std::memcmp(buffer, samples.data(), length) == 0);
    }
    FreeWaveSamples(&buffer);

    CWaveSoundRead reader;
    if (reader.Open(file.c_str()) == 0) {
        FUZZ_CHECK(reader.DataSize() <= size);
        std::vector<uint8_t> all(reader.DataSize() + 16);
        const uint32_t n = reader.Read(static_cast<uint32_t>(all.size()), all.data());
        FUZZ_CHECK(n == reader.DataSize());
    }

    if (mci == 0 && format.bits % 8 == 0) {
        WaveFileFormat f;
        f.tag = format.tag, f.channels = format.channels, f.rate = format.rate, f.avgBytes = format.avg_bytes;
        f.blockAlign = format.block_align, f.bits = format.bits;
        const std::string copy = dir + "/copy.wav";
        CWaveSoundWrite writer;
        FUZZ_CHECK(writer.Open(copy.c_str(), f) == 0);
        FUZZ_CHECK(samples.empty() || writer.Write(static_cast<uint32_t>(samples.size()), samples.data()) == 0);
        FUZZ_CHECK(writer.Close(static_cast<uint32_t>(samples.size())) == 0);
        plat::WaveFormat again;
        std::vector<uint8_t> back;
        FUZZ_CHECK(plat::mci_read_wave_file(copy, &again, &back) == 0);
        FUZZ_CHECK(back == samples && again.rate == format.rate && again.channels == format.channels);
    }
    return 0;
}
