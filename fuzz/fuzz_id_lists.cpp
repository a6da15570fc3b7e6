// The PCI and USB id lists: whatever the text, every name found is a line's
// printable rest after its id, inside the text, and the ids of the text's
// own lines are looked up as a report would.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "id_list.h"

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void check_name(const char* name) {
    if (!name) return;
    const size_t length = std::strlen(name);
    FUZZ_CHECK(length > 0 && length <= zvx::IdList::kMaxLine);
    FUZZ_CHECK(name[0] != ' ' && name[0] != '\t' && name[length - 1] != ' ' && name[length - 1] != '\t');
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        FUZZ_CHECK(c >= 0x20 || c == '\t');
        FUZZ_CHECK(c != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zvx::IdList list(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(list.VendorCount() <= size / 6 + 1);
    FUZZ_CHECK(list.DeviceCount() <= size / 7 + 1);
    // Every four hex digits of the input as a vendor, and with the next
    // four as its device.
    uint16_t last = 0;
    for (size_t i = 0; i + 4 <= size && i < 4096; ++i) {
        int id = 0;
        bool ok = true;
        for (size_t k = 0; k < 4 && ok; ++k) {
            const int d = hex(static_cast<char>(data[i + k]));
            ok = d >= 0;
            id = id << 4 | d;
        }
        if (!ok) continue;
        const auto v = static_cast<uint16_t>(id);
        check_name(list.Vendor(v));
        check_name(list.Device(last, v));
        last = v;
    }
    check_name(list.Vendor(0));
    check_name(list.Device(0xFFFF, 0xFFFF));
    return 0;
}
