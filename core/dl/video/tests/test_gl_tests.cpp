// The OpenGL test on Mesa's software renderer: its texture file reader and
// the textured cube's checksum, the same from run to run.
#include <filesystem>

#include "video_d3d.h"
#include "video_fixture.h"
#include "video_opengl.h"
#include "zvx_util.h"

namespace {

// A 24-bit Windows bitmap of our own: width x height, each pixel's blue,
// green and red bytes from the function.
std::string bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t imageSizeField,
                   const std::function<uint32_t(int, int)>& colour) {
    const uint32_t row = (uint32_t(width) * 3 + 3) & ~3u;
    std::string pixels(size_t(row) * uint32_t(std::abs(height)), '\0');
    for (int y = 0; y < std::abs(height); ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            pixels[size_t(y) * row + size_t(x) * 3] = char(c >> 16);      // blue
            pixels[size_t(y) * row + size_t(x) * 3 + 1] = char(c >> 8);   // green
            pixels[size_t(y) * row + size_t(x) * 3 + 2] = char(c);        // red
        }
    std::string h(54, '\0');
    auto put32 = [&h](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = char(v >> (8 * i)); };
    h[0] = 'B', h[1] = 'M';
    put32(2, uint32_t(54 + pixels.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    h[26] = 1;
    h[28] = char(bits);
    put32(34, imageSizeField);
    return h + pixels;
}

class GlTests : public videotest::VideoFixture {};

TEST_F(GlTests, TextureFilesGiveRgbRowsOrNothing) {
    const std::string path = file("t.bmp");
    EXPECT_TRUE(ReadTextureBitmap(path).rgb.empty());  // missing
    std::ofstream(path, std::ios::binary) << bitmap(2, 2, 24, 0, [](int x, int y) { return uint32_t(0x10 * (x + 2 * y + 1)); });
    GlTexture t = ReadTextureBitmap(path);
    ASSERT_EQ(t.width, 2);
    ASSERT_EQ(t.height, 2);
    ASSERT_EQ(t.rgb.size(), 16u);  // rows of 6 bytes padded to 8
    EXPECT_EQ(t.rgb[0], 0x10);      // red first
    EXPECT_EQ(t.rgb[1], 0);
    EXPECT_EQ(t.rgb[8 + 3], 0x40);

    // Not 24 bits: a black texture of the size.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bitmap(2, 2, 8, 0, [](int, int) { return 0xFFFFFFu; });
    t = ReadTextureBitmap(path);
    EXPECT_EQ(t.rgb, std::vector<uint8_t>(16, 0));

    // A header claiming more bytes than the file holds, a top-down image,
    // no bitmap and a size past any texture.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bitmap(2, -2, 24, 1u << 30, [](int, int) { return 0x0000FFu; });
    t = ReadTextureBitmap(path);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.rgb[0], 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "XX" << std::string(60, '\0');
    EXPECT_TRUE(ReadTextureBitmap(path).rgb.empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bitmap(1 << 20, 1, 24, 0, [](int, int) { return 0u; }).substr(0, 54);
    EXPECT_TRUE(ReadTextureBitmap(path).rgb.empty());
}

TEST_F(GlTests, TheTexturedCubeRendersTheSameScreenEveryRun) {
    use_reference_with("");
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    std::ofstream(dir() + "/texture3.bmp", std::ios::binary)
        << bitmap(64, 64, 24, 0, [](int x, int y) { return ((x / 8 + y / 8) % 2) ? 0x2060E0u : 0xF0C010u; });
    identify();
    auto* test = test_of<OGLTxTest>();
    ASSERT_TRUE(test);

    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "Yes"));
    Run out = run_test(*test);
    EXPECT_FALSE(out.passed);  // a calibration run
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 46, 46}));
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "No"));
    out = run_test(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "CORRECT CHECKSUM RETURNED"));
    EXPECT_TRUE(plat::surface_windows().empty());

    // Without its texture the cube is drawn plain: another screen.
    std::filesystem::remove(dir() + "/texture3.bmp");
    out = run_test(*test);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "CHECKSUM MISMATCH"));
}

}  // namespace

namespace {

TEST_F(GlTests, TheDirect3DTestIsRunByTheOutsideLibraryInTheModeItsBoxesSay) {
    use_reference_with("");
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    identify();
    auto* test = test_of<D3DIMTst>();
    ASSERT_TRUE(test);

    // Unattended: the library's checksum against the calibration file.
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "Yes"));
    EXPECT_FALSE(run_test(*test).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 49, 49}));
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", "No"));
    Run out = run_test(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(test->GetLastMode(), 2);
    EXPECT_TRUE(has_line(out.tty, "CORRECT CHECKSUM RETURNED"));

    // Interactive: the library's own verdict; both overrides: unattended.
    set_selected(test->GetBox(0), 1);
    set_selected(test->GetBox(2), 1);
    out = run_test(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(test->GetLastMode(), 1);
    EXPECT_TRUE(has_line(out.tty, "non-local video memory"));  // the library's text
    set_selected(test->GetBox(1), 1);
    EXPECT_TRUE(run_test(*test, kDLModeInteractive).passed);
    EXPECT_EQ(test->GetLastMode(), 2);
    EXPECT_TRUE(plat::surface_windows().empty());
}

}  // namespace
