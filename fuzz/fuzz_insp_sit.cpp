// The inspection module's decoder of the system information table, fed a
// whole "!SIT" chain laid in the system ROM: the utility library copies the
// chain, the decoder reads every record it knows. No field may be read past
// its record.
#include "fuzz_insp.h"
#include "sit_items.h"

namespace {

constexpr uint32_t kPointerAt = 0xF8026;
constexpr uint32_t kTableAt = 0xF9000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string memory(1u << 20, '\0');
    memory[kPointerAt] = static_cast<char>(kTableAt & 0xFF);
    memory[kPointerAt + 1] = static_cast<char>(kTableAt >> 8 & 0xFF);
    std::memcpy(memory.data() + kTableAt, "!SIT", 4);
    const size_t room = memory.size() - kTableAt - 4;
    std::memcpy(memory.data() + kTableAt + 4, data, std::min(size, room));
    fuzz::install_host(std::string(), std::string(), memory);
    fuzz::CheckingSink sink;
    insp::add_sit_records(sink);
    FUZZ_CHECK(sink.lines >= 1, "the first item is always there");
    return 0;
}
