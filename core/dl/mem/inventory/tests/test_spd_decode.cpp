// SPD decoding: image checks, the DDR chip density, the RAMBUS speed, CAS
// latencies, JEDEC manufacturer names and bounded field texts.
#include <fstream>

#include "inventory_fixture.h"
#include "spd_decode.h"

namespace {

using invtest::Bytes;
using invtest::SpdImage;
using invtest::SpdSpec;

// One image with the answers of two independent functions. The density is expected even where the
// image check fails, since it depends on the geometry bytes being present and not on the checksum.
struct ImageCase {
    const char* name;
    Bytes image;
    SpdImageState state;
    uint32_t densityMbit;
};

// Takes the image by value, so the shared base image stays intact for the other cases.
Bytes with(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

TEST(SpdDecode, ImagesOfEachMemoryTypeAndTheirFaults) {
    // The base image has 13 row bits, 10 column bits and width 8: 2^23 x 8 is 64 Mbit, and the
    // expected 256 is four times that. By the same sum 13/10/4 comes to 128 Mbit, which is
    // answered with 0. Raising byte 4 to 11 turns the geometry into 13/11/8, hence 512 beside a
    // bad checksum. An image cut to 13 bytes ends at byte 12 and lacks the width at byte 13, so
    // its density is 0.
    const Bytes ddr256 = SpdImage({0x07, 13, 10, 8});
    const ImageCase cases[] = {
        {"SDRAM", SpdImage({0x04, 12, 9, 8}), SpdImageState::Valid, 0},
        {"DDR 13/10/8", ddr256, SpdImageState::Valid, 256},
        {"DDR 13/11/4", SpdImage({0x07, 13, 11, 4}), SpdImageState::Valid, 256},
        {"DDR 13/9/16", SpdImage({0x07, 13, 9, 16}), SpdImageState::Valid, 256},
        {"DDR 13/11/8", SpdImage({0x07, 13, 11, 8}), SpdImageState::Valid, 512},
        {"DDR 13/12/4", SpdImage({0x07, 13, 12, 4}), SpdImageState::Valid, 512},
        {"DDR 13/10/16", SpdImage({0x07, 13, 10, 16}), SpdImageState::Valid, 512},
        {"DDR 12/10/8", SpdImage({0x07, 12, 10, 8}), SpdImageState::Valid, 0},
        {"DDR 13/10/4", SpdImage({0x07, 13, 10, 4}), SpdImageState::Valid, 0},
        {"DDR2 13/10/8", SpdImage({0x08, 13, 10, 8}), SpdImageState::Valid, 256},
        {"RAMBUS", SpdImage({0x11, 13, 10, 8, 21}), SpdImageState::Valid, 256},
        {"128-byte image", SpdImage({0x07, 13, 10, 8, 0, 128}), SpdImageState::Valid, 256},
        {"bad checksum", with(ddr256, 63, static_cast<uint8_t>(ddr256[63] + 1)), SpdImageState::BadChecksum, 256},
        {"corrupted geometry", with(ddr256, 4, 11), SpdImageState::BadChecksum, 512},
        {"cut before the checksum", Bytes(ddr256.begin(), ddr256.begin() + 63), SpdImageState::BadLength, 256},
        {"cut before the width", Bytes(ddr256.begin(), ddr256.begin() + 13), SpdImageState::BadLength, 0},
        {"one byte", Bytes{0x80}, SpdImageState::BadLength, 0},
        {"nothing", Bytes{}, SpdImageState::BadLength, 0},
        {"32-byte device", with(ddr256, 1, 5), SpdImageState::BadLength, 256},
        {"unprogrammed", Bytes(256, 0xFF), SpdImageState::Empty, 0},
        {"size byte 0", with(ddr256, 1, 0), SpdImageState::Empty, 256},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder gets a copy of exactly the image's bytes, so a read
        // past them is caught by the sanitizer builds.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.image.size() ? c.image.size() : 1]);
        std::copy(c.image.begin(), c.image.end(), exact.get());
        EXPECT_EQ(CheckSpdImage(c.image.empty() ? nullptr : exact.get(), c.image.size()), c.state);
        EXPECT_EQ(DdrChipDensityMbit(exact.get(), c.image.size()), c.densityMbit);
    }
}

TEST(SpdDecode, DeviceSizesRambusSpeedsAndCasLatencies) {
    // The size is two to the power of byte 1, held at 256 from 8 to 15. Zero and values above 15
    // give 0.
    const std::pair<uint8_t, uint32_t> sizes[] = {{0, 0}, {1, 2}, {7, 128}, {8, 256}, {9, 256},
                                                  {15, 256}, {16, 0}, {0xFF, 0}};
    for (auto [byte1, size] : sizes) EXPECT_EQ(SpdDeviceSize(byte1), size) << int(byte1);
    // Only exact codes count: 20 lies between two known speeds and still gives 0.
    const std::pair<uint8_t, uint32_t> speeds[] = {{26, 600}, {21, 700}, {19, 800}, {20, 0}, {0, 0}};
    for (auto [byte15, mhz] : speeds) EXPECT_EQ(RambusMaxSpeedMHz(byte15), mhz) << int(byte15);
    // The position is that of the lowest set bit, counted from 1: 0x0C is binary 1100 and gives 3,
    // and 0xFF gives 1. No bit set gives 0.
    const std::pair<uint8_t, int> cas[] = {{0x00, 0}, {0x01, 1}, {0x0C, 3}, {0x80, 8}, {0xFF, 1}};
    for (auto [byte18, position] : cas) EXPECT_EQ(CasLatencyPosition(byte18), position) << int(byte18);
}

class JedecLookup : public vsltest::IsolatedTest {
protected:
    void write_ini(const std::string& body) {
        // Opening the stream truncates the file, so each case replaces the one before. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // the lookup reads it.
        std::ofstream(file("MOD_MEM.INI")) << "[DimmManufacturers]\n" << body;
    }
    std::string lookup(Bytes bytes) {
        char name[81] = {};
        // The code bytes are passed without a length, so callers supply all eight.
        LookupJedecManufacturer(bytes.data(), "Unknown", ".\\MOD_MEM.INI", name, sizeof name);
        return name;
    }
};

TEST_F(JedecLookup, CodesMatchInEitherCaseAndAMalformedEntryEndsTheSearch) {
    const Bytes micron{0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(lookup(micron), "Unknown");  // no file
    struct Case {
        const char* ini;
        Bytes bytes;
        const char* name;
    };
    // Entries are tried from 1 upwards, and a code must be hex digits with a closing H. "2C"
    // without it stops the search before Gamma is reached, although Gamma would match. Leading
    // 0x7F bytes are skipped: 7F 7F 98 is looked up as 98H.
    const Case cases[] = {
        {"Manufacturer1=Alpha\nJedecCode1=01H\nManufacturer2=Beta\nJedecCode2=2CH\n", micron, "Beta"},
        {"Manufacturer1=Beta\nJedecCode1=2ch\n", micron, "Beta"},
        {"Manufacturer1=Beta\nJedecCode1=2Ch\n", micron, "Beta"},
        {"Manufacturer1=Beta\nJedecCode1=2C\nManufacturer2=Gamma\nJedecCode2=2CH\n", micron, "Unknown"},
        {"Manufacturer1=Beta\nJedecCode1=ZZH\n", micron, "Unknown"},
        {"Manufacturer2=Beta\nJedecCode2=2CH\n", micron, "Unknown"},  // the list starts at 1
        {"Manufacturer1=Cont\nJedecCode1=98H\n", {0x7F, 0x7F, 0x98, 0, 0, 0, 0, 0}, "Cont"},
        {"Manufacturer1=All\nJedecCode1=7FH\n", Bytes(8, 0x7F), "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        write_ini(c.ini);
        EXPECT_EQ(lookup(c.bytes), c.name);
    }
    // With nothing but 0x7F there is no code to find, which is why even an entry for 7FH does not
    // match above.
    EXPECT_EQ(JedecManufacturerCode(Bytes(8, 0x7F).data()), -1);
}

TEST(SpdDecode, FieldTextsStopAtTheirLength) {
    const uint8_t header[4] = {'A', 'B', 'C', 'D'};
    char text[16];
    // The source has no terminator, so its length alone bounds the read. The return value counts
    // the characters without the added terminator.
    EXPECT_EQ(SpdFieldText(header, sizeof header, text, sizeof text), 4u);
    EXPECT_STREQ(text, "ABCD");
    // Room for three characters leaves two for text and one for the terminator.
    EXPECT_EQ(SpdFieldText(header, sizeof header, text, 3), 2u);
    EXPECT_STREQ(text, "AB");
    // A zero byte ends the text early, and the bytes behind it are dropped.
    const uint8_t zero[4] = {'X', 0, 'Y', 'Z'};
    SpdFieldText(zero, sizeof zero, text, sizeof text);
    EXPECT_STREQ(text, "X");
}

}  // namespace
