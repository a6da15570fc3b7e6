// The video BIOS version rules on synthetic images, the DirectDraw size
// classes and the VESA reader over the stand-in driver.
#include <cstring>

#include "video_fixture.h"
#include "video_rom.h"

namespace {

// Builds ROM images in memory by planting texts and bytes in a zeroed buffer, and checks which
// version text VideoROM reads out of them. The later tests turn to the memory size: first the
// table from kilobytes to text, then the DirectDraw and VESA readers on a simulated display, where
// a new machine has to be installed before a reader is asked. The last test reads the ROM through
// the driver instead of from a buffer.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kVideoRomReadSize, 0);
    // Copies the characters without a closing null and without a bounds check: the caller keeps at
    // plus the length within kVideoRomReadSize. Returning the image lets calls be chained.
    Image& put(size_t at, const std::string& text) {
        std::memcpy(bytes.data() + at, text.data(), text.size());
        return *this;
    }
    Image& byte(size_t at, uint8_t value) {
        bytes[at] = value;
        return *this;
    }
};

std::string version_of(const Image& image, int* result = nullptr) {
    VideoROM rom(image.bytes.data(), image.bytes.size());
    // GetVersion has to leave the buffer alone when it finds no version; this text makes that
    // visible, where an empty buffer could not be told from an empty version.
    char text[64] = "untouched";
    const int r = rom.GetVersion(text, sizeof text);
    if (result) *result = r;
    return text;
}

TEST(VideoRomVersion, TheFirstMatchingVendorRuleDecides) {
    struct Case {
        const char* what;
        Image image;
        const char* expected;  // "untouched": no version (0)
    };
    // How the numbers come about: ATI's bytes 00 02 at 48h point to 0x200, and the 7 and 5 at
    // 0x202 and 0x203 read "7.005". TNT2 windows start at multiples of 41, so a text at 82 opens
    // the third one, while one at 80 has its first letter in the window 41 to 80 and its next at
    // 81, in none. NeoMagic takes the higher byte first: 3 at 206 and 2 at 207 give "02.03".
    const Case cases[] = {
        {"no vendor text, though it holds Version", Image().put(100, "Version 9.99"), "untouched"},
        {"ATI: the pointer at 48h, bytes 2 and 3 behind it",
         Image().put(40, "ATI Technologies").byte(0x48, 0x00).byte(0x49, 0x02).byte(0x202, 7).byte(0x203, 5), "7.005"},
        {"ATI: a pointer at the image's end reads zeros", Image().put(40, "ati technologies").byte(0x48, 0xFE).byte(0x49, 0xFF),
         "0.000"},
        {"Intel: five characters after Version", Image().put(10, "INTEL CORPORATION").put(60, "Version 2.31.07"), "2.31."},
        {"Intel: Version must be exact", Image().put(10, "INTEL CORPORATION").put(60, "VERSION 2.31"), "untouched"},
        {"Voodoo3 3500: VERSION 1.05 at 300", Image().put(10, "VOODOO3 3500").put(300, "VERSION 1.05"), "1.05"},
        {"Velocity 4400: a date at 35 lies across two windows", Image().put(10, "VELOCITY 4400").put(35, "03/15/99"),
         "untouched"},
        {"Velocity 4400: a date at 30", Image().put(10, "VELOCITY 4400").put(30, "03/15/99"), "03/15/99"},
        {"TNT2: windows of 40 bytes 41 apart", Image().put(82, "NVIDIA TNT2 ULTRA BIOS V2.05.13 "), "2.05.13"},
        {"TNT2: a window off the stride is not seen", Image().put(80, "NVIDIA TNT2 ULTRA BIOS V2.05.13 "), "untouched"},
        {"V730: the eight characters at 100h", Image().put(10, "VIPER V730").put(0x100, "1.23.456"), "1.23.456"},
        {"NeoMagic VCB2", Image().put(10, "NEOMAGIC").put(200, "VCB2").byte(206, 3).byte(207, 2), "02.03 (NeoMagic)"},
        {"NeoMagic NMX5.DEF wins over VCB2",
         Image().put(10, "NEOMAGIC").put(100, "VCB2").byte(106, 9).byte(107, 9).put(200, "nmx5.def").byte(213, 4).byte(214, 1),
         "01.04 (NeoMagic)"},
        {"SiS AGP", Image().put(10, "SiS 620 AGP True Color Graphics").put(400, "BIOS Ver 2.06.04"), "2.06.04"},
        {"C&T", Image().put(10, "CHIPS 6X555").put(50, "Version 45"), "C&T 045"},
        {"ELSA", Image().put(10, "ELSA GLORIA").put(50, "Ver. 1.02.03"), "1.02.03"},
    };
    for (const Case& c : cases) EXPECT_EQ(version_of(c.image), c.expected) << c.what;
}

// The vendor scan covers every byte read, up to the last, and none past it.
TEST(VideoRomVersion, AVendorTextCountsOnlyWholeInTheBytesRead) {
    // Ten letters, so in the 300-byte image they fill bytes 290 to 299, and an image given as 299
    // bytes loses the last. This vendor's result is 1 even in a ten-byte image that has no byte at
    // 100h, so the result tells about the scan alone.
    const std::string vendor = "VIPER V730";
    struct Case {
        const char* what;
        size_t buffer;  // bytes handed over
        size_t at;      // where the vendor text starts
        size_t given;   // of which the ROM is told about
        bool seen;
    };
    const Case cases[] = {
        {"ending the 32 KB window", kVideoRomReadSize, kVideoRomReadSize - vendor.size(), kVideoRomReadSize, true},
        {"across the window's end", kVideoRomReadSize + 64, kVideoRomReadSize - 4, kVideoRomReadSize + 64, false},
        {"ending a short image", 300, 300 - vendor.size(), 300, true},
        {"its last letter not given", 300, 300 - vendor.size(), 299, false},
        {"at the start of an image of its own size", vendor.size(), 0, vendor.size(), true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.buffer, 0);
        std::memcpy(bytes.data() + c.at, vendor.data(), vendor.size());
        // The length told may be smaller than the buffer; the bytes behind it do exist, so a scan
        // that went too far would find the text and fail the row.
        VideoROM rom(bytes.data(), c.given);
        char text[64] = "untouched";
        EXPECT_EQ(rom.GetVersion(text, sizeof text), c.seen ? 1 : 0) << c.what;
    }
}

TEST(VideoRomVersion, AParserThatFindsNothingEndsTheSearch) {
    // Intel is tried before S3 and fails: no later rule is asked.
    int result = -1;
    EXPECT_EQ(version_of(Image().put(10, "INTEL CORPORATION").put(40, "S3 INCORPORATED").put(60, "01/02/03"), &result),
              "untouched");
    EXPECT_EQ(result, 0);
}

TEST(VideoMemorySize, KilobytesBetweenTheRowsAreUndetermined) {
    // The rows are ranges, not roundings: 12289 has no size while 12291 is 12 Megabytes, and
    // 20000, about 19.5 times 1024, is already 20 Megabytes.
    const std::pair<uint32_t, const char*> cases[] = {
        {1000, "Undetermined size"}, {1024, "1 Megabyte"},    {8536, "Undetermined size"},
        {8192, "8 Megabytes"},       {12289, "Undetermined size"}, {12291, "12 Megabytes"},
        {16384, "16 Megabytes"},     {20000, "20 Megabytes"}, {32769, "Undetermined size"},
        {40000, "40 Megabytes"},     {65537, "Undetermined size"},
    };
    for (const auto& [k, text] : cases) {
        char buffer[48];
        EXPECT_STREQ(ClassifyVideoKilobytes(k, buffer, sizeof buffer), text) << k;
    }
}

using VideoMemoryOnMachine = videotest::VideoFixture;

TEST_F(VideoMemoryOnMachine, SevenMegabytesFreeAt1024x768x16FallsBackToVesa) {
    // 1,572,864 screen bytes and 7,000 KB free: K = 8,536.
    use_reference_with("display-adapter 00:02.0 \"A\" \"C\" \"D\" \"B\" memory=8740864\n"
                       "display-current 1024x768x16\ndisplay-vbe-memory 36\n");
    // The adapter's 8,740,864 bytes are the 1,572,864 of the screen plus 7,000 times 1,024. In
    // kilobytes that is 1,536 + 7,000 = 8,536, a value without a row.
    VideoMemory memory;
    char text[48];
    // The result is 1 although no size was determined, so a caller that wants to fall back to VESA
    // must look at the text.
    EXPECT_EQ(memory.GetDirectDrawSize(text, sizeof text), 1);
    EXPECT_STREQ(text, "Undetermined size");
    EXPECT_EQ(memory.GetVesaSize(text, sizeof text), 1);
    EXPECT_STREQ(text, "2 Megabytes");
}

TEST_F(VideoMemoryOnMachine, VesaCountsWithoutARowShowTheirNumber) {
    use_reference_with("display-vbe-memory 48\n");
    VideoMemory memory;
    char text[48];
    memory.GetVesaSize(text, sizeof text);
    EXPECT_STREQ(text, "Undetermined size (return VESA 48)");
    use_reference_with("display-vbe-memory 0\n");
    // The same object is asked again after the machine was replaced, so the count must be read at
    // each call and not kept from the first.
    memory.GetVesaSize(text, sizeof text);
    EXPECT_STREQ(text, "Undetermined size (return VESA 0)");
}

TEST_F(VideoMemoryOnMachine, TheRomIsReadThroughTheDriverByteByByte) {
    use_reference_with("");
    VideoROM rom;
    // The version is worth asking for only once the read has succeeded, hence the ASSERT.
    ASSERT_EQ(rom.GetStatus(), 1u);
    char text[48] = {};
    ASSERT_EQ(rom.GetVersion(text, sizeof text), 1);
    EXPECT_STREQ(text, "03/15/99");
}

}  // namespace
