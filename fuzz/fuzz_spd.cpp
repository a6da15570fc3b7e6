// SPD bytes: every decoder answers within its documented range and reads
// nothing beyond the bytes it was given (the sanitizer sees to that: each
// call gets a copy of exactly that many bytes).
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "spd_decode.h"

// Runs the whole-image decoders on one shared copy first, then the text decoder on fresh copies
// cut to each field length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    const std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(image.get(), data, size);

    const SpdImageState state = CheckSpdImage(image.get(), size);
    if (state == SpdImageState::Valid) {
        FUZZ_CHECK(size >= 64);
        // The sum wraps at 256: 63 bytes of 5 add up to 315, so byte 63 must hold 59.
        uint8_t sum = 0;
        for (int i = 0; i < 63; ++i) sum = static_cast<uint8_t>(sum + image[i]);
        FUZZ_CHECK(sum == image[63]);
        FUZZ_CHECK(SpdDeviceSize(image[1]) != 0);
    }
    const uint32_t density = DdrChipDensityMbit(image.get(), size);
    FUZZ_CHECK(density == 0 || density == 256 || density == 512);
    if (density) FUZZ_CHECK(size > kSpdPrimaryWidth && image[kSpdRowAddresses] == 13);
    for (size_t i = 0; i < size && i < 32; ++i) {
        const uint32_t bytes = SpdDeviceSize(image[i]);
        // Zero passes as well as powers of two: 128 & 127 is 0, while 96 & 95 leaves 64 and fails.
        FUZZ_CHECK(bytes <= 256 && (bytes & (bytes - 1)) == 0);
        const int cas = CasLatencyPosition(image[i]);
        FUZZ_CHECK(cas >= 0 && cas <= 8);
        RambusMaxSpeedMHz(image[i]);
    }
    // The decoder is given no length, so the size has to be tested before the call.
    if (size >= kSpdManufacturerLength) {
        const int code = JedecManufacturerCode(image.get());
        FUZZ_CHECK(code >= -1 && code <= 0xFF);
        // Written once per process, since every input reads the same list; the third code has no
        // hex digits, so lookups also meet a malformed entry.
        static const bool listed = [&] {
            fuzz::write_file(dir + "/SPD.INI",
                             "[DimmManufacturers]\nManufacturer1=First\nJedecCode1=2CH\nManufacturer2=Second\n"
                             "JedecCode2=CEH\nManufacturer3=Broken\nJedecCode3=XYZ\n");
            return true;
        }();
        (void)listed;
        char name[12];
        LookupJedecManufacturer(image.get(), "Unknown", (dir + "/SPD.INI").c_str(), name, sizeof name);
        FUZZ_CHECK(strnlen(name, sizeof name) < sizeof name);
    }
    // Lengths 4 and 13 fit in the 16-byte text with its terminator; the full size can exceed it,
    // and then at most 15 characters may come back.
    for (size_t length : {size_t{4}, size_t{13}, size}) {
        if (length > size) continue;
        const std::unique_ptr<uint8_t[]> field(new uint8_t[length ? length : 1]);
        if (length) std::memcpy(field.get(), data, length);
        char text[16];
        const size_t n = SpdFieldText(field.get(), length, text, sizeof text);
        FUZZ_CHECK(n < sizeof text && n <= length && text[n] == '\0');
    }
    return 0;
}
