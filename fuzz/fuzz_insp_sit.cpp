// The inspection module's decoder of the system information table, fed a
// whole "!SIT" chain laid in the system ROM: the utility library copies the
// chain, the decoder reads every record it knows. No field may be read past
// its record.
#include "fuzz_insp.h"
#include "sit_items.h"

namespace {

// Offsets in the system ROM segment F000h.
constexpr uint32_t kPointerAt = 0x8026;
constexpr uint32_t kTableAt = 0x9000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string rom(0x10000, '\0');
    rom[kPointerAt] = static_cast<char>(kTableAt & 0xFF);
    rom[kPointerAt + 1] = static_cast<char>(kTableAt >> 8 & 0xFF);
    std::memcpy(rom.data() + kTableAt, "!SIT", 4);
    const size_t room = rom.size() - kTableAt - 4;
    std::memcpy(rom.data() + kTableAt + 4, data, std::min(size, room));
    fuzz::install_host(std::string(), std::string(), rom);
    fuzz::CheckingSink sink;
    insp::add_sit_records(sink);
    FUZZ_CHECK(sink.lines >= 1, "the first item is always there");
    return 0;
}
