/*
 * Turns BIOS bytes and driver answers into short version and memory size texts. A VideoROM keeps
 * the bytes in image_ and a lowercase copy in folded_; GetVersion looks for a vendor name in the
 * copy, and that vendor's rule then cuts the version out of image_ or asks a driver. Fold has to
 * run after image_ and read_ are set, because Present sees nothing but the copy. VideoMemory
 * shares no state with VideoROM: it turns a DirectDraw byte total or a VBE unit count into a text.
 */
#include "video_rom.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "video_ddraw.h"
#include "platform/gdi.h"

namespace {

constexpr const char* kVideoDriver = "\\\\.\\VN_VIDEO.VXD";
constexpr const char* kMatroxDriver = "\\\\.\\VN_MTX.VXD";
constexpr uint32_t kReadRomByte = 0x56, kTridentVersion = 0x02, kMatroxVersion = 0x01, kVbeInfo = 0x47;
constexpr uint32_t kMatroxBlock = 865, kVbeBlock = 260;
constexpr size_t kLongestVendor = 256;
constexpr const char* kUndetermined = "Undetermined size";

}  // namespace

// Both drivers must open before a byte is read. Otherwise status_ and read_ stay 0 and folded_
// stays empty, so Present finds no vendor and GetVersion returns 0.
VideoROM::VideoROM() {
    if (!video_.Open(kVideoDriver) || !matrox_.Open(kMatroxDriver)) return;
    // A byte whose request fails keeps the zero image_ started with and the loop goes on, so read_
    // becomes 32768 either way.
    for (uint32_t offset = 0; offset < kVideoRomReadSize; ++offset) {
        uint8_t byte = 0;
        if (video_.Control(kReadRomByte, &offset, 4, &byte, 1)) image_[offset] = byte;
    }
    read_ = kVideoRomReadSize;
    Fold();
    status_ = 1;
}

// status_ becomes 1 even if no driver opens or image is null; a null image gives read_ = 0 and so
// no vendor. Input beyond 32768 bytes is cut off.
VideoROM::VideoROM(const uint8_t* image, size_t size) {
    video_.Open(kVideoDriver);
    matrox_.Open(kMatroxDriver);
    read_ = image ? (size < kVideoRomReadSize ? size : kVideoRomReadSize) : 0;
    if (read_) std::memcpy(image_, image, read_);
    Fold();
    status_ = 1;
}

// tolower maps one byte to one byte, so folded_ keeps the length and offsets of image_, embedded
// zeros included.
void VideoROM::Fold() {
    folded_.resize(read_);
    for (size_t i = 0; i < read_; ++i) folded_[i] = static_cast<char>(std::tolower(image_[i]));
}

// At gives 0 past the image and text[i] is never 0 inside the loop, so a text running over the end
// is a mismatch and not an overrun.
bool VideoROM::Exact(size_t offset, const char* text) const {
    for (size_t i = 0; text[i]; ++i)
        if (At(offset + i) != static_cast<uint8_t>(text[i])) return false;
    return true;
}

bool VideoROM::Caseless(size_t offset, const char* text) const {
    for (size_t i = 0; text[i]; ++i)
        if (std::tolower(At(offset + i)) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Only a text that lies whole in the bytes read can match: the zeros past
// them match no vendor's letters.
bool VideoROM::Present(const char* text) const {
    const size_t length = std::strlen(text);
    if (length >= kLongestVendor) return false;
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded_.find(folded) != std::string::npos;
}

// Stops at count, at a zero byte or when one place is left in out, whichever comes first, so the
// result is terminated for every length but 0.
void VideoROM::Copy(char* out, size_t length, size_t offset, size_t count) const {
    if (!length) return;
    size_t n = 0;
    for (; n < count && n + 1 < length; ++n) {
        const char c = static_cast<char>(At(offset + n));
        if (!c) break;
        out[n] = c;
    }
    out[n] = '\0';
}

// limit is the last start tried: 511 means 512 starts, and the text itself may reach beyond it.
long VideoROM::FindExact(const char* text, size_t limit) const {
    for (size_t i = 0; i <= limit; ++i)
        if (Exact(i, text)) return static_cast<long>(i);
    return -1;
}

int VideoROM::Ati(char* out, size_t length) {
    // Bytes 0x48 and 0x49 hold an offset, low byte first: 0x10 and 0x01 give p = 0x110, so the
    // version is read from 0x112 and 0x113. Values 4 and 5 there print as "4.005".
    const size_t p = At(0x48) | At(0x49) << 8;
    std::snprintf(out, length, "%d.%03d", At(p + 2), At(p + 3));
    return 1;
}

int VideoROM::Trident(char* out, size_t length) {
    // The answer starts zeroed, so if the driver writes nothing the 0x12 check fails and no
    // version is reported. An answer of 0x12, 5, 'B', 'A' prints as "(5.AB)", the last byte before
    // the third.
    uint8_t answer[4] = {};
    video_.Control(kTridentVersion, nullptr, 0, answer, sizeof answer);
    if (answer[0] != 0x12) return 0;
    std::snprintf(out, length, "(%x.%c%c)", answer[1], answer[3], answer[2]);
    return 1;
}

int VideoROM::Matrox(char* out, size_t length) {
    // The video driver answers for the Matrox BIOS; it fills the block.
    static_assert(kMatroxBlock > 0x12);
    // One block serves as request and reply. The digits print in hexadecimal, so 0x02 at 0x12 and
    // 0x13 at 0x11 give "2.13 (Matrox)".
    uint8_t block[kMatroxBlock] = {};
    video_.Control(kMatroxVersion, block, kMatroxBlock, block, kMatroxBlock);
    std::snprintf(out, length, "%x.%x (Matrox)", block[0x12], block[0x11]);
    return 1;
}

// Tests begins only at multiples of stride (0, 41, 82 and so on for a stride of 41), not at every
// byte. The copy starts `from` bytes into the window and is capped at the window's size.
int VideoROM::Windows(char* out, size_t length, size_t size, size_t stride, const char* begins, size_t from,
                      size_t count) {
    for (size_t start = 0; start < 0x8000; start += stride) {
        if (!Caseless(start, begins)) continue;
        Copy(out, length, start + from, count < size - from ? count : size - from);
        return 1;
    }
    return 0;
}

int VideoROM::Voodoo(char* out, size_t length, size_t count) {
    for (size_t i = 0; i <= 0x6FFF; ++i)
        if (Caseless(i, "Version")) {
            // The 8 skips the seven letters of "Version" and one separator.
            Copy(out, length, i + 8, count);
            return 1;
        }
    return 0;
}

// Looks at every tenth offset for slashes in places 2 and 5, the shape of "04/22/99", and copies
// those 8 characters. The digits themselves are not checked.
int VideoROM::DateWindows(char* out, size_t length) {
    for (size_t start = 0; start < 0x8000; start += 10)
        if (At(start + 2) == '/' && At(start + 5) == '/') {
            Copy(out, length, start, 8);
            return 1;
        }
    return 0;
}

int VideoROM::NeoMagic(char* out, size_t length, const char* mark, size_t high, size_t low) {
    const long i = FindExact(mark, 511);
    if (i < 0) return 0;
    // The bytes are binary numbers, not digits: 1 and 5 print as "01.05 (NeoMagic)". The high part
    // is passed first although it lies after the low one in the image.
    std::snprintf(out, length, "%.2d.%.2d (NeoMagic)", static_cast<int8_t>(At(i + high)),
                  static_cast<int8_t>(At(i + low)));
    return 1;
}

int VideoROM::SisScan(char* out, size_t length, const char* mark, size_t from, size_t count) {
    for (size_t i = 0; i <= 0x4FFF; ++i)
        if (Exact(i, mark)) {
            Copy(out, length, i + from, count);
            return 1;
        }
    return 0;
}

int VideoROM::GetVersion(char* buffer, size_t length) {
    if (!buffer || !length) return 0;
    // The rules write here and not into buffer, which keeps the caller's text untouched when none
    // of them succeeds.
    char text[48] = {};
    const size_t n = sizeof text;
    int ok = 0;
    auto version_at = [&](size_t limit, size_t from, size_t count) {
        const long i = FindExact("Version", limit);
        if (i < 0) return 0;
        Copy(text, n, static_cast<size_t>(i) + from, count);
        return 1;
    };
    const bool neo = Present("NEOMAGIC");
    // "NMX5.DEF" also contains ".DEF", so the general ".DEF" rule has to exclude it; its version
    // bytes lie at 10 and 9 instead of 7 and 6.
    const bool nmx5 = neo && Present("NMX5.DEF");
    // The first vendor found decides. If its rule then fails, the later vendors are not tried, so
    // the order of this chain matters where an image holds several names.
    if (Present("ATI Technologies")) ok = Ati(text, n);
    else if (Present("TRIDENT MICROSYSTEMS")) ok = Trident(text, n);
    else if (Present("INTEL CORPORATION")) ok = version_at(511, 8, 5);
    else if (Present("MATROX GRAPHICS INC.")) ok = Matrox(text, n);
    else if (Present("NVIDIA TNT2 ULTRA")) ok = Windows(text, n, 40, 41, "NVIDIA TNT2 ULTRA BIOS V", 24, 7);
    else if (Present("VIPER V330")) ok = version_at(511, 8, 6);
    else if (Present("VIPER V550")) ok = Windows(text, n, 20, 21, "Version", 8, 9);
    else if (Present("VIPER V730") || Present("VIPER V770")) {
        // No search here: the version is taken from a fixed place.
        Copy(text, n, 0x100, 8);
        ok = 1;
    } else if (Present("VOODOO3 1000")) ok = Voodoo(text, n, 10);
    else if (Present("VOODOO3 3500")) ok = Voodoo(text, n, 4);
    else if (Present("VELOCITY 4400")) ok = DateWindows(text, n);
    else if (Present("CHIPS 6X555")) {
        const long i = FindExact("Version", 511);
        if (i >= 0) {
            std::snprintf(text, n, "C&T 0%c%c", At(i + 8), At(i + 9));
            ok = 1;
        }
    } else if (Present("CHIPS 69000") || Present("S3 INCORPORATED")) ok = DateWindows(text, n);
    else if (Present("ELSA GLORIA")) {
        const long i = FindExact("Ver.", 511);
        if (i >= 0) {
            Copy(text, n, static_cast<size_t>(i) + 5, 7);
            ok = 1;
        }
    } else if (neo && Present("VCB2") && !nmx5) ok = NeoMagic(text, n, "VCB2", 7, 6);
    else if (neo && Present(".DEF") && !nmx5) ok = NeoMagic(text, n, ".def", 7, 6);
    else if (nmx5) ok = NeoMagic(text, n, ".def", 10, 9);
    else if (Present("SIS PCI TRUE COLOR GRAPHICS")) ok = SisScan(text, n, "Ver", 4, 4);
    else if (Present("SIS 530 AGP TRUE COLOR GRAPHICS") || Present("SIS 620 AGP TRUE COLOR GRAPHICS"))
        ok = SisScan(text, n, "BIOS Ver", 9, 7);
    if (!ok) return 0;
    std::snprintf(buffer, length, "%s", text);
    return 1;
}

const char* ClassifyVideoKilobytes(uint32_t k, char* buffer, size_t length) {
    struct Row {
        uint32_t above, upTo;
        const char* text;  // null: "%d Megabytes" of K / 1000
    };
    // The ranges ascend without overlapping but leave gaps: 3000 falls between rows and gives the
    // undetermined text, as does anything above 65536.
    static const Row rows[] = {
        {1000, 1024, "1 Megabyte"},     {2000, 2048, "2 Megabytes"},   {3800, 4300, "4 Megabytes"},
        {4600, 5990, "5 Megabytes"},    {6000, 6600, "6.4 Megabytes"}, {7900, 8192, "8 Megabytes"},
        {12000, 12288, "12 Megabytes"}, {12290, 15999, nullptr},       {16000, 16384, "16 Megabytes"},
        {16390, 29999, nullptr},        {30000, 32768, "32 Megabytes"}, {32769, 63999, nullptr},
        {64000, 65536, "64 Megabytes"},
    };
    for (const Row& r : rows) {
        // The lower bound is exclusive and the upper inclusive, so 1024 is "1 Megabyte" and 1000
        // is not. For 14336 the row has no text and 14336 / 1000 gives "14 Megabytes".
        if (k <= r.above || k > r.upTo) continue;
        if (r.text) std::snprintf(buffer, length, "%s", r.text);
        else std::snprintf(buffer, length, "%u Megabytes", k / 1000);
        return buffer;
    }
    std::snprintf(buffer, length, "%s", kUndetermined);
    return buffer;
}

int VideoMemory::GetDirectDrawSize(char* buffer, size_t length) {
    const plat::Hdc dc = plat::create_dc("Display");
    const uint32_t bits = static_cast<uint32_t>(plat::get_device_caps(dc, plat::kBitsPixel));
    const uint32_t width = static_cast<uint32_t>(plat::get_device_caps(dc, plat::kHorzRes));
    const uint32_t height = static_cast<uint32_t>(plat::get_device_caps(dc, plat::kVertRes));
    plat::delete_dc(dc);
    // The visible screen is added to the total DirectDraw reports: 1024x768 at 16 bits is 1572864
    // bytes, and with a total of 6815744 the sum is 8192 KB, "8 Megabytes".
    const uint32_t screen = width * height * (bits / 8);

    uint32_t total = 0, free = 0;
    if (!DDraw::AvailableVideoMemory(&total, &free)) {
        std::snprintf(buffer, length, "%s", kUndetermined);
        return 0;
    }
    ClassifyVideoKilobytes((screen + total) / 1024, buffer, length);
    return 1;
}

int VideoMemory::GetVesaSize(char* buffer, size_t length) {
    uint8_t block[kVbeBlock] = {};
    {
        VideoVxd video(kVideoDriver);
        video.Control(kVbeInfo, block, kVbeBlock, block, kVbeBlock);
    }
    // The count is stored low byte first, in units of 64 KB: 64 units are 4096 KB, hence "4
    // Megabytes". A block left zeroed gives 0 and ends in the undetermined text.
    const uint16_t units = static_cast<uint16_t>(block[18] | block[19] << 8);
    const char* text = nullptr;
    switch (units) {
    case 8: text = "512 Kbytes"; break;
    case 16: text = "1 Megabyte"; break;
    case 64: text = "4 Megabytes"; break;
    case 96: text = "6 Megabytes"; break;
    case 128: text = "8 Megabytes"; break;
    case 256: text = "16 Megabytes"; break;
    case 512: text = "32 Megabytes"; break;
    case 1024: text = "64 Megabytes"; break;
    default:
        // 2 megabytes is 32 units exactly, but counts up to 40 are accepted for it too.
        if (units >= 32 && units <= 40) text = "2 Megabytes";
    }
    if (text) std::snprintf(buffer, length, "%s", text);
    else std::snprintf(buffer, length, "Undetermined size (return VESA %d)", units);
    return 1;
}
