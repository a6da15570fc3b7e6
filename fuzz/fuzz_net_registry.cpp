// The registry values the network module's readers parse: 9x allocations
// (logical configurations), NT bind lists, device key texts and name-server
// lists. Nothing is read past the value.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "net_records.h"
#include "net_text.h"
#include "net_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    TTypeList<HrvResource*> resources;
    net::ParseWin9xAllocation(copy.get(), uint32_t(size), resources);
    // Every stored resource leaves four bytes of the value after it.
    FUZZ_CHECK(resources.GetCount() <= (size > 12 ? (size - 12) / 8 : 0));
    for (uint32_t i = 0; i < resources.GetCount(); ++i) {
        const HrvResource* r = *resources.At(i);
        FUZZ_CHECK(r->Type >= HrvResource::kInterrupt && r->Type <= HrvResource::kMemory);
    }
    resources.DeleteAll();
    size_t total = 0;
    for (const std::string& s : net::parse_bind_list(copy.get(), size)) total += s.size() + 1;
    FUZZ_CHECK(total <= size + 8);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t half = text.size() / 2;
    net::PciKeyIds ids = net::parse_pci_key(text.substr(0, half), text.substr(half));
    FUZZ_CHECK(ids.subvendor == (ids.subsystem & 0xFFFF));
    net::AddressList list;
    list.read(text);
    for (const net::AddressEntry& e : list.entries()) FUZZ_CHECK(std::strlen(e.address) < net::kAddressText);
    FUZZ_CHECK(net::word_match_score(text.substr(0, half), text.substr(half)) <= half + 1);
    return 0;
}
