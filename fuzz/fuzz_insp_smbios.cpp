// The inspection module's SMBIOS decoder, fed a whole structure table as the
// kernel gives it: the utility library copies and indexes it, the decoder
// reads every structure it finds. No field may be read past its structure.
#include "fuzz_insp.h"
#include "insp_smbios_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is the minor version, the rest the table.
    if (size < 1) return 0;
    std::string entry(0x1F, '\0');
    std::memcpy(entry.data(), "_SM_", 4);
    entry[5] = 0x1F;
    entry[6] = 2;
    entry[7] = static_cast<char>(data[0]);
    std::memcpy(entry.data() + 0x10, "_DMI_", 5);
    fuzz::install_host(entry, std::string(reinterpret_cast<const char*>(data + 1), size - 1), std::string());
    fuzz::CheckingSink sink;
    insp::add_smbios_records(sink);
    FUZZ_CHECK(sink.lines >= 1, "the first item is always there");
    return 0;
}
