// The memory inventory over any firmware tables and SPD images: SMBIOS
// structures (their strings included), records of the maker's system
// information table and SPD bytes per module, as a machine could answer
// them. Its texts stay terminated inside their fields.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "inventory_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    static DiagnosticLibrary* library = [] {
        InitializeEngineDLL(ZVX_ENG_VERSION, 0);
        const plat::Instance instance = plat::module_register_image(invtest::kModule);
        plat::set_clock(std::make_shared<plat::ManualClock>());
        auto* l = new DiagnosticLibrary(invtest::kModule, 0, instance, nullptr, nullptr, 1);
        plat::set_clock(nullptr);
        return l;
    }();
    static invtest::FixtureSources sources;
    static invtest::FixedStatus status;
    sources.Reset();
    if (size < 6) return 0;

    // Header: SMBIOS version, raw system id, product type; then records of
    // kind, length and bytes.
    sources.version = static_cast<uint16_t>(data[0] | data[1] << 8);
    MachineIdentity id;
    id.RawSystemId = static_cast<uint16_t>(data[2] | data[3] << 8);
    id.SystemId = static_cast<uint16_t>(id.RawSystemId & 0xFFE0);
    id.ProdType = data[4];
    id.BiosSignatureKind = data[5] % 3;
    sources.nt = (data[5] & 0x10) == 0;
    sources.nt4 = (data[5] & 0x20) != 0;
    size_t at = 6;
    int records = 0;
    while (at + 2 <= size && records++ < 64) {
        const uint8_t kind = data[at] % 4;
        const size_t length = data[at + 1];
        at += 2;
        if (at + length > size) break;
        invtest::Bytes bytes(data + at, data + at + length);
        at += length;
        if (kind == 0 || kind == 1) {
            // A structure; with kind 1 its strings follow a 0xFF byte.
            std::vector<std::string> strings;
            if (kind == 1) {
                auto split = std::find(bytes.begin(), bytes.end(), uint8_t{0xFF});
                std::string all(split == bytes.end() ? split : split + 1, bytes.end());
                bytes.erase(split, bytes.end());
                for (const std::string& s : fuzz::split(reinterpret_cast<const uint8_t*>(all.data()), all.size(),
                                                        std::string_view("\0", 1), 16))
                    if (!s.empty()) strings.push_back(s);
            }
            if (bytes.size() < 4) bytes.resize(4, 0);
            sources.Add(bytes, strings);
        } else if (kind == 2) {
            if (bytes.empty()) continue;
            const uint8_t type = bytes[0];
            sources.AddSit(type, invtest::Bytes(bytes.begin() + 1, bytes.end()));
        } else if (!bytes.empty()) {
            const uint8_t module = bytes[0] % 8;
            invtest::Bytes image(bytes.begin() + 1, bytes.end());
            image.resize(256, 0xFF);
            sources.spd[module] = image;
        }
    }
    if (const uint8_t* six = sources.SitRecord(6)) id.SitType6 = plat::low_addr(six);

    {
        MemoryInventory inventory(*library, sources, status);
        MemoryInfoFields fields;
        inventory.BuildMemoryInventory(id, fields);
        FUZZ_CHECK(strnlen(fields.MemoryDescription, sizeof fields.MemoryDescription) <
                   sizeof fields.MemoryDescription);
        for (const InventoryRow& row : inventory.Rows()) {
            FUZZ_CHECK(strnlen(row.label, sizeof row.label) < sizeof row.label);
            FUZZ_CHECK(strnlen(row.value, sizeof row.value) < sizeof row.value);
        }
    }
    // What this input laid goes with it (its blocks and the log of SPD
    // reads), so that no block outlives the input.
    sources.Reset();
    sources.spdReads.clear();
    return 0;
}
