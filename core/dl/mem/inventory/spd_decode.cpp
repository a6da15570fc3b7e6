/*
 * Turns raw SPD bytes into sizes, validity states, chip densities, speeds, a CAS position and
 * text. The functions keep no state between calls and work on the bytes they are given. The image
 * check uses the device size decoding to learn whether the checksum byte lies inside the EEPROM at
 * all. The manufacturer lookup alone goes beyond the bytes: it reduces the code field to a single
 * code and then searches an INI file section for it.
 */
#include "spd_decode.h"

#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "platform/profile.h"

namespace {

constexpr uint8_t kJedecContinuation = 0x7F;
constexpr int kMaxManufacturers = 64;
constexpr uint32_t kManufacturerNameSize = 81;
constexpr uint32_t kJedecCodeSize = 21;
constexpr uint32_t kLargestDevice = 256;
constexpr const char* kManufacturerSection = "DimmManufacturers";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

uint32_t SpdDeviceSize(uint8_t totalBytes) {
    // Bounding the exponent first keeps the shift in range and turns FFh into 0. After that 7
    // gives 128, 8 gives 256, and 9 gives 512, which is cut to 256.
    if (totalBytes == 0 || totalBytes > 15) return 0;
    const uint32_t size = 1u << totalBytes;
    return size > kLargestDevice ? kLargestDevice : size;
}

SpdImageState CheckSpdImage(const uint8_t* image, size_t length) {
    if (!image || length <= kSpdTotalBytes) return SpdImageState::BadLength;
    // This test comes before the size test, since a size byte of 0 or FFh also decodes to size 0
    // and would otherwise be reported as BadLength.
    if (image[kSpdTotalBytes] == 0 || image[kSpdTotalBytes] == 0xFF) return SpdImageState::Empty;
    // The EEPROM must contain byte 63 itself: a size byte of 6 (64 bytes) passes, 5 (32 bytes)
    // does not.
    if (length <= kSpdChecksum || SpdDeviceSize(image[kSpdTotalBytes]) <= kSpdChecksum)
        return SpdImageState::BadLength;
    uint8_t sum = 0;
    for (size_t i = 0; i < kSpdChecksum; ++i) sum = static_cast<uint8_t>(sum + image[i]);
    return sum == image[kSpdChecksum] ? SpdImageState::Valid : SpdImageState::BadChecksum;
}

uint32_t DdrChipDensityMbit(const uint8_t* image, size_t length) {
    // The geometry bytes decide on their own: the checksum is not asked for.
    if (!image || length <= kSpdPrimaryWidth || image[kSpdRowAddresses] != 13) return 0;
    const uint8_t width = image[kSpdPrimaryWidth], columns = image[kSpdColumnAddresses];
    // In these three geometries 2^columns times width is 8192 (2^10 x 8, for instance). With 2^13
    // rows that is 64 Mbit per bank, or 256 Mbit in four banks; one more column doubles it to 512.
    if ((width == 4 && columns == 11) || (width == 8 && columns == 10) || (width == 16 && columns == 9)) return 256;
    if ((width == 4 && columns == 12) || (width == 8 && columns == 11) || (width == 16 && columns == 10)) return 512;
    return 0;
}

uint32_t RambusMaxSpeedMHz(uint8_t byte15) {
    switch (byte15) {
    case 26: return 600;
    case 21: return 700;
    case 19: return 800;
    default: return 0;
    }
}

int CasLatencyPosition(uint8_t byte18) {
    // Bits are tried from the lowest, so 0Ch (bits 2 and 3) gives position 3.
    for (int bit = 0; bit < 8; ++bit)
        if (byte18 & (1u << bit)) return bit + 1;
    return 0;
}

int JedecManufacturerCode(const uint8_t bytes[kSpdManufacturerLength]) {
    // For 7F 7F 2C the result is 2Ch; how many continuation codes came before it is not reported.
    for (int i = 0; i < kSpdManufacturerLength; ++i)
        if (bytes[i] != kJedecContinuation) return bytes[i];
    return -1;
}

void LookupJedecManufacturer(const uint8_t bytes[kSpdManufacturerLength], const char* unknown, const char* file,
                             char* name, size_t size) {
    const int code = JedecManufacturerCode(bytes);
    char found[kManufacturerNameSize] = {};
    for (int n = 1; code >= 0 && n <= kMaxManufacturers; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", "Manufacturer", n);
        char candidate[kManufacturerNameSize] = {};
        // The first number without a name ends the search, so the entries must be numbered from 1
        // without a gap.
        if (plat::profile_get_string(kManufacturerSection, key, "", candidate, sizeof candidate, file) == 0) break;
        std::snprintf(key, sizeof key, "%s%d", "JedecCode", n);
        char jedec[kJedecCodeSize] = {};
        plat::profile_get_string(kManufacturerSection, key, "", jedec, sizeof jedec, file);
        // The second digit is looked at only when the first is valid. "2CH" gives 2 and 12, which
        // the comparison below joins to 44 (2Ch).
        const int high = hex_digit(jedec[0]), low = high < 0 ? -1 : hex_digit(jedec[1]);
        if (std::strlen(jedec) != 3 || (jedec[2] != 'H' && jedec[2] != 'h') || low < 0) break;
        if (high * 16 + low == code) {
            dlfw::copy_text(found, sizeof found, candidate);
            break;
        }
    }
    dlfw::copy_text(name, size, found[0] ? found : unknown);
}

size_t SpdFieldText(const uint8_t* bytes, size_t length, char* text, size_t size) {
    if (!text || size == 0) return 0;
    size_t n = 0;
    // Stopping at n + 1 < size keeps one place for the terminating zero.
    while (bytes && n < length && n + 1 < size && bytes[n] != 0) {
        text[n] = static_cast<char>(bytes[n]);
        ++n;
    }
    text[n] = 0;
    return n;
}
