// Wave files: the RIFF writer and reader of the recorders, the sample data
// the loopback tests analyse, and files whose headers lie.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "audio_test_base.h"
#include "platform/mci.h"
#include "audio_wave_devices.h"

namespace {

using namespace audiotest;

// Builds RIFF images byte by byte in memory, so that a test can give any header field a value that
// does not match the data, then hands them to the module's readers. The helpers nest: the put
// functions append little-endian numbers, which form the format body, which is wrapped in a chunk
// and then in the outer RIFF chunk. The fixture saves the result under its own directory. The
// tests cover a write and read round trip, the key for each parsing step that fails, and the MCI
// reader's answer to false headers.
void put16(std::string& s, uint16_t v) { s.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); }
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v));
    put16(s, static_cast<uint16_t>(v >> 16));
}
// Without a size the header states the body's true length. Passing one makes the header lie while
// the bytes stay as given, and -1 cannot clash with a real size because sizes are unsigned 32-bit.
// The id must hold four characters, hence "fmt " with its trailing blank.
std::string chunk(const char* id, const std::string& body, int64_t size = -1) {
    std::string s(id, 4);
    put32(s, static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(body.size()) : size));
    s += body;
    // RIFF chunks start on even offsets. The pad byte follows the real body and is not counted in
    // the stated size.
    if (body.size() & 1) s += '\0';
    return s;
}
// The 16 byte PCM format body (tag 1). Byte rate and block size are derived, so 22050 Hz, 1
// channel, 8 bits gives 22050 and 1, and a zero channel count or rate carries through to them.
std::string fmt_body(uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string s;
    put16(s, 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, static_cast<uint16_t>(channels * bits / 8));
    put16(s, bits);
    return s;
}
// The form type counts as part of the RIFF body, so the outer size is four more than the chunks
// inside.
std::string riff(const std::string& body, const char* form = "WAVE") { return chunk("RIFF", std::string(form, 4) + body); }

class WaveFiles : public AudioFixture {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = file(name);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode keeps newline bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(WaveFiles, AWrittenFileReadsBackWithItsFactChunk) {
    WaveFileFormat format;
    format.tag = 1, format.channels = 2, format.rate = 22050, format.avgBytes = 44100, format.blockAlign = 2,
    format.bits = 8;
    std::vector<uint8_t> samples(1001);  // odd: the data chunk takes a pad byte
    // The pattern repeats only after 256 bytes, so a lost, repeated or shifted piece at the 500
    // byte seam shows up in the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const std::string path = file("out.wav");
    {
        CWaveSoundWrite w;
        ASSERT_EQ(w.Open(path.c_str(), format), 0u);
        ASSERT_EQ(w.Write(500, samples.data()), 0u);
        ASSERT_EQ(w.Write(501, samples.data() + 500), 0u);
        ASSERT_EQ(w.Close(1001 / 1), 0u);
    }
    const std::string bytes = read(path);
    // RIFF header 12, format chunk 8 + 16, fact chunk 8 + 4, data chunk 8 + 1002 with the pad:
    // 1058 bytes. The fact chunk therefore starts at 12 + 24 = 36 and its value at 44.
    ASSERT_EQ(bytes.size(), 12u + 8 + 16 + 8 + 4 + 8 + 1002);
    EXPECT_EQ(bytes.substr(36, 4), "fact");
    uint32_t fact = 0;
    std::memcpy(&fact, bytes.data() + 44, 4);
    EXPECT_EQ(fact, 1001u);
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    EXPECT_EQ(riffSize, bytes.size() - 8);

    CWaveSoundRead r;
    ASSERT_EQ(r.Open(path.c_str()), 0u);
    EXPECT_EQ(r.Format().channels, 2);
    EXPECT_EQ(r.Format().rate, 22050u);
    EXPECT_EQ(r.DataSize(), 1001u);
    std::vector<uint8_t> back(2000);
    EXPECT_EQ(r.Read(600, back.data()), 600u);
    EXPECT_EQ(r.Read(2000, back.data() + 600), 401u);  // no more than the chunk holds
    back.resize(1001);
    EXPECT_EQ(back, samples);
    // The reads above used up the data, so the next four bytes can only come after a rewind.
    ASSERT_EQ(r.Reset(), 0u);
    EXPECT_EQ(r.Read(4, back.data()), 4u);

    // The MCI side reads the same file; the module's analysis takes its data.
    plat::WaveFormat f;
    std::vector<uint8_t> data;
    ASSERT_EQ(plat::mci_read_wave_file(path, &f, &data), 0u);
    EXPECT_EQ(data, samples);
    uint16_t key = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(AudioTest::ReadWaveData(&key, &buffer, &length, path.c_str()));
    EXPECT_EQ(length, 1001u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), samples);
    // A successful ReadWaveData leaves the buffer to the caller, who releases it here.
    AudioTest::FreeWaveData(&buffer);
}

TEST_F(WaveFiles, ReadWaveDataNamesTheFailingStep) {
    const std::string fmt = chunk("fmt ", fmt_body(1, 22050, 8));
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t key;
    };
    // Each image gets one step further than a simpler failure would. The plain text is 12 bytes,
    // as long as a RIFF header, so its content and not its length is wrong.
    const Case cases[] = {
        {"not a RIFF file", "hello, world", kKeyInvalidFormat},
        {"a RIFF of another form", riff(fmt + chunk("data", "abcd"), "AVI "), kKeyInvalidFormat},
        {"no format chunk", riff(chunk("data", "abcd")), kKeyFormatChunk},
        {"no data chunk", riff(fmt), kKeyDataChunk},
        {"data past the end of the file", riff(fmt + chunk("data", "abcd", 0x7FFFFFF0)), kKeyDataChunk},
        {"an empty data chunk", riff(fmt + chunk("data", "")), kKeyEmptyData},
    };
    for (const Case& c : cases) {
        const std::string path = write("case.wav", c.bytes);
        uint16_t key = 0;
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        EXPECT_FALSE(AudioTest::ReadWaveData(&key, &buffer, &length, path.c_str())) << c.what;
        EXPECT_EQ(key, c.key) << c.what;
        // A failure leaves the pointer null, so there is nothing to release.
        EXPECT_EQ(buffer, nullptr) << c.what;
    }
    uint16_t key = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(AudioTest::ReadWaveData(&key, &buffer, &length, file("missing.wav").c_str()));
    EXPECT_EQ(key, kKeyUnableToOpenWave);
}

TEST_F(WaveFiles, LyingHeadersAreInvalidFilesForTheMciDevice) {
    const std::string data = chunk("data", std::string(100, '\x80'));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // One thing is wrong in each file. The short format chunk ends inside the byte rate, before
    // block size and bits, and the last data chunk claims 1000000 bytes but holds 2.
    const Case cases[] = {
        {"zero channels", riff(chunk("fmt ", fmt_body(0, 22050, 8)) + data)},
        {"0 samples per second", riff(chunk("fmt ", fmt_body(1, 0, 8)) + data)},
        {"12 bits", riff(chunk("fmt ", fmt_body(1, 22050, 12)) + data)},
        {"a short format chunk", riff(chunk("fmt ", fmt_body(1, 22050, 8).substr(0, 10)) + data)},
        {"data past the end", riff(chunk("fmt ", fmt_body(1, 22050, 8)) + chunk("data", "ab", 1000000))},
    };
    for (const Case& c : cases) {
        const std::string path = write("case.wav", c.bytes);
        plat::WaveFormat f;
        std::vector<uint8_t> samples;
        EXPECT_EQ(plat::mci_read_wave_file(path, &f, &samples), plat::kMciErrInvalidFile) << c.what;
    }
    plat::WaveFormat f;
    std::vector<uint8_t> samples;
    EXPECT_EQ(plat::mci_read_wave_file(file("none.wav"), &f, &samples), plat::kMciErrFileNotFound);

    // The reader of the DirectSound side refuses another RIFF form too.
    CWaveSoundRead r;
    EXPECT_EQ(r.Open(write("avi.wav", riff(chunk("fmt ", fmt_body(1, 22050, 8)) + data, "AVI ")).c_str()),
              kWaveFileFail);
}

TEST_F(WaveFiles, AnOuterRiffSizeLongerThanTheFileIsCutToIt) {
    // Writers that stopped early leave the RIFF size of the full file.
    std::string bytes = riff(chunk("fmt ", fmt_body(1, 22050, 8)) + chunk("data", std::string(10, 'x')));
    // The true size is 4 + 24 + 18 = 46; these two low bytes turn it into 65535. The data chunk's
    // own size stays correct at 10, unlike the data sizes rejected above.
    bytes[4] = '\xFF', bytes[5] = '\xFF';
    const std::string path = write("long.wav", bytes);
    plat::WaveFormat f;
    std::vector<uint8_t> samples;
    EXPECT_EQ(plat::mci_read_wave_file(path, &f, &samples), 0u);
    EXPECT_EQ(samples.size(), 10u);
}

}  // namespace
