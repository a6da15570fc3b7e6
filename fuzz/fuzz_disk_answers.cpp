// Drive answers the disk module reads: a port's GET_INQUIRY_DATA answer
// (bus table and inquiry chains) and IDENTIFY text fields. The walk never
// reads past the answer and ends on any chain; the texts it gives are
// terminated and printable.
#include <cstring>
#include <memory>
#include <string>

#include "disk_drive_commands.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t target = data[0], lun = data[1];
    const size_t n = size - 2;
    const std::unique_ptr<uint8_t[]> answer(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(answer.get(), data + 2, n);

    char model[25] = "", firmware[5] = "";
    const int r = MatchInquiryData(answer.get(), static_cast<uint32_t>(n), target, lun, model, firmware);
    FUZZ_CHECK(r == 0 || r == 1 || r == 4 || r == 5);
    FUZZ_CHECK(std::strlen(model) <= 24 && std::strlen(firmware) <= 4);

    if (n >= 94) {
        char text[41];
        CopyAtaString(text, answer.get() + 54, 40);
        FUZZ_CHECK(std::strlen(text) <= 40);
        for (const char* p = text; *p; ++p) FUZZ_CHECK(*p >= 0x20 && *p <= 0x7E);
        FUZZ_CHECK(!text[0] || (text[0] != ' ' && text[std::strlen(text) - 1] != ' '));
    }
    return 0;
}
