// A module's parameter area as the front end reads it: the dump of a block
// at any offset stays inside its buffer and is terminated, in full and in
// short form, and the bounded reader never leaves the area.
#include <cstring>
#include <string>

#include "contract/param_area.h"
#include "fuzz_support.h"
#include "platform/memory.h"
#include "zvx_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (size < 4) return 0;
    // The first four bytes: the block's offset; the rest: the area.
    uint32_t offset = 0;
    std::memcpy(&offset, data, 4);
    data += 4;
    size -= 4;
    const plat::MemHandle area = plat::mem_alloc(plat::kMemMoveable, size);
    FUZZ_CHECK(area != 0);
    if (size) std::memcpy(plat::mem_lock(area), data, size), plat::mem_unlock(area);
    const TestParameterLocation at[] = {{area, static_cast<uint32_t>(offset % (size + 16))}, {area, 0}};
    for (const TestParameterLocation& location : at) {
        for (int32_t brief : {0, 1}) {
            constexpr uint32_t kBuffer = 2048;
            static char buffer[kBuffer + 64];
            std::memset(buffer, 0x5A, sizeof buffer);
            buffer[0] = '\0';
            DumpTestParametersToBuffer(buffer, kBuffer, &location, 0, 1, brief);
            FUZZ_CHECK(strnlen(buffer, kBuffer) < kBuffer, "the dump is not terminated in its buffer");
            for (uint32_t i = kBuffer; i < sizeof buffer; ++i) FUZZ_CHECK(buffer[i] == 0x5A, "written past the buffer");
        }
    }
    const ParameterAreaView view(plat::mem_lock(area), size);
    for (uint64_t o = 0; o < size; o += 4) {
        ParameterRecordHeader h;
        if (view.record(o, &h)) FUZZ_CHECK(view.contains(o, static_cast<uint32_t>(h.length)));
        size_t length = 0;
        if (const char* text = view.edit_text(o, &length)) (void)std::memchr(text, 0, length);
    }
    plat::mem_unlock(area);
    plat::mem_free(area);
    return 0;
}
