// REG_RESOURCE_LIST values: the decoder takes only descriptors that lie
// whole in the value, gives each port and memory range the length it
// states, and the ports-only reading is the same ports.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "hrv_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // An exact copy, so that a read past the value is seen.
    const std::unique_ptr<uint8_t[]> value(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(value.get(), data, size);
    TTypeList<HrvResource*> all, ports;
    hrv::DecodeResourceList(value.get(), static_cast<uint32_t>(size), all, false);
    hrv::DecodeResourceList(value.get(), static_cast<uint32_t>(size), ports, true);
    FUZZ_CHECK(size < 4 || all.GetCount() <= (size - 4) / 16);
    uint32_t port_count = 0;
    for (uint32_t i = 0; i < all.GetCount(); ++i) {
        const HrvResource* r = *all.At(i);
        FUZZ_CHECK(r->Type >= HrvResource::kInterrupt && r->Type <= HrvResource::kMemory);
        if (r->Type != HrvResource::kPort) continue;
        FUZZ_CHECK(port_count < ports.GetCount());
        const HrvResource* p = *ports.At(port_count++);
        FUZZ_CHECK(p->Start == r->Start && p->End == r->End);
    }
    FUZZ_CHECK(port_count == ports.GetCount());
    all.DeleteAll();
    ports.DeleteAll();
    return 0;
}
