// The lines of what the ROM's services answer (pnp-result, spd, spd-stuck,
// spd-keep-writes, feature, temperature, chassis-serial, asset-tag,
// uid-light, health-light, qbo-jumper) and the services bound at their
// entries.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Once this is set, RomServices::pnp returns the code for every function, so the node calls no
// longer deliver data.
void pnp_result_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "pnp-result <code>");
    d.pnp_result = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "result"));
}

// Lines for the same device append to one image, so 256 bytes can be written as 16 lines of 16.
// That is why the 512-byte limit is tested again on the total and not just on each line.
void spd_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 3) fail("usage: spd <device> <byte>...");
    uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
    std::vector<uint8_t> b = byte_list(t, 2, 0x200);
    auto& e = d.spd[dev];
    e.insert(e.end(), b.begin(), b.end());
    if (e.size() > 0x200) fail("an SPD EEPROM holds at most 512 bytes");
}

// The offset limit of 0x1FF matches the largest SPD image. Order relative to the spd lines does
// not matter, because the bytes are applied when RomServices is built; a repeated offset keeps the
// last value.
void spd_stuck_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 4, 4, "spd-stuck <device> <offset> <byte>");
    uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
    uint16_t at = static_cast<uint16_t>(number(t[2].text, 0x1FF, "offset"));
    d.spd_faults[dev].stuck[at] = hex_byte(t[3].text);
}

void spd_keep_writes_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "spd-keep-writes <device> <writes>");
    uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
    d.spd_faults[dev].keep_writes = static_cast<int32_t>(number(t[2].text, 0xFFFF, "write count"));
}

// Call E845h can reach only the indices named by these lines, apart from 0x25, which it always
// treats as the asset tag.
void feature_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "feature <index> <byte>");
    d.feature_bytes[static_cast<uint16_t>(number(t[1].text, 0xFFFF, "index"))] = hex_byte(t[2].text);
}

// The selectors form the BX value that call E816h looks up: 1 and 2 make key 0x0102. The first
// value is returned in CX, the second in DL.
void temperature_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 5, 5, "temperature <selector 1> <selector 2> <value> <second value>");
    uint16_t sel = static_cast<uint16_t>(number(t[1].text, 0xFF, "selector") << 8 | number(t[2].text, 0xFF, "selector"));
    d.temperatures[sel] = {static_cast<uint16_t>(number(t[3].text, 0xFFFF, "value")),
                            static_cast<uint8_t>(number(t[4].text, 0xFF, "value"))};
}

// The limits match the records in config_service: 16 characters for the serial, and 78 for the tag
// so that its length byte and closing zero fit in 80 bytes.
void server_text_line(const std::string& key, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "chassis-serial|asset-tag \"text\"");
    if (!t[1].quoted) fail(key + " needs a quoted text");
    size_t max = key == "chassis-serial" ? 16 : 78;
    if (t[1].text.size() > max) fail(key + " holds at most " + std::to_string(max) + " characters");
    (key == "chassis-serial" ? d.chassis_serial : d.asset_tag) = t[1].text;
}

void server_light_line(const std::string& key, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "uid-light|health-light|qbo-jumper <byte>");
    uint8_t v = static_cast<uint8_t>(number(t[1].text, 0xFF, "value"));
    (key == "uid-light" ? d.uid_light : key == "health-light" ? d.health_light : d.qbo_jumper) = v;
}

// The text and light parsers choose a field by key and end in a fallback, the asset tag or the
// jumper. A new key pointed at either one needs its own branch there, or it would set the fallback
// field.
constexpr LineParser kLines[] = {
    {"pnp-result", pnp_result_line},
    {"spd", spd_line},
    {"spd-stuck", spd_stuck_line},
    {"spd-keep-writes", spd_keep_writes_line},
    {"feature", feature_line},
    {"temperature", temperature_line},
    {"chassis-serial", server_text_line},
    {"asset-tag", server_text_line},
    {"uid-light", server_light_line},
    {"health-light", server_light_line},
    {"qbo-jumper", server_light_line},
};

// Last of the board: the services reach every model made before them.
bool wire(const MachineBuild& b) {
    SimMachine& m = b.machine;
    b.models.rom = std::make_unique<RomServices>(m, b.d);
    // The bound handlers capture this raw pointer while the models own the object, so it must stay
    // in place for as long as the machine can call them.
    RomServices* rom = b.models.rom.get();
    const RomLayout& layout = b.models.layout;
    m.bind16(RomLayout::kDummyInt, [rom](plat::BiosRegs& r) { rom->unexpected(r); });
    m.bind16(RomLayout::kInt15, [rom](plat::BiosRegs& r) { rom->int15(r); });
    m.bind16(RomLayout::kInt1A, [rom](plat::BiosRegs& r) { rom->int1a(r); });
    // Without a directory entry, none of the 32-bit services are bound either, even if the layout
    // lists some.
    if (layout.bios32_entry) {
        m.bind32(layout.bios32_entry, [rom](plat::BiosRegs& r) { rom->bios32_directory(r); });
        for (const auto& [id, entry] : layout.services) {
            // False selects flat EDI buffers. Any name other than "$PCI" and "$CRU" ends up at the
            // configuration calls.
            if (id == "$PCI") m.bind32(entry, [rom](plat::BiosRegs& r) { rom->pci_bios(r, false); });
            else if (id == "$CRU") m.bind32(entry, [rom](plat::BiosRegs& r) { rom->cru(r); });
            else m.bind32(entry, [rom](plat::BiosRegs& r) { rom->config_service(r, false); });
        }
    }
    if (layout.pnp_entry)
        m.bind_pnp(layout.pnp_entry, [rom](const uint8_t* a, size_t n) { return rom->pnp(a, n); });
    return true;
}

}  // namespace

constinit const DeviceTable kRomServicesDevice{kLines, wire};

}  // namespace sim
