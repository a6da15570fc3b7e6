// Identification of the machine itself: inventory lines and saved items.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "system_id.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// A structure as the tables hold it: its formatted area, then its strings.
struct Structure {
    std::vector<uint8_t> area;
    std::vector<std::string> strings;
};

// Machine data held in plain maps: a test fills them in, hands the object to fe::IdentifySystem
// and then reads what was written from saved and cfg. Both are keyed "section.key".
class FakeMachine : public fe::SystemIdSources {
public:
    std::map<uint8_t, Structure> smbios;
    std::vector<uint8_t> sitProduct;  // whole entry: type, length, data
    bool hasId = false;
    uint16_t id = 0;
    std::map<uint16_t, uint8_t> rom;  // offsets of segment F000
    std::map<std::string, std::string> saved, cfg;

    // The two fields lie 11 bytes apart (0xFFF5 - 0xFFEA), so a longer maker would have its tail
    // overwritten by the date. Bytes that are not set here read as 0xFF in PeekByte.
    void set_rom(const std::string& maker, const std::string& dateAtFFF5) {
        for (size_t i = 0; i < maker.size(); ++i) rom[uint16_t(0xFFEA + i)] = uint8_t(maker[i]);
        for (size_t i = 0; i < dateAtFFF5.size(); ++i) rom[uint16_t(0xFFF5 + i)] = uint8_t(dateAtFFF5[i]);
    }

    // The pointer refers to the vector inside the map, so it holds only while that entry's area is
    // left unchanged.
    const uint8_t* SmbiosStructure(uint8_t type) override {
        auto it = smbios.find(type);
        return it == smbios.end() ? nullptr : it->second.area.data();
    }
    // The structure is recognised by the address of its area, so `s` must be the pointer that
    // SmbiosStructure returned. Numbers count from 1; 0 or a number past the last string gives an
    // empty text.
    std::string SmbiosString(const uint8_t* s, uint8_t number) override {
        for (auto& [type, st] : smbios)
            if (st.area.data() == s && number >= 1 && number <= st.strings.size()) return st.strings[number - 1];
        return {};
    }
    const uint8_t* SitEntry(uint8_t type) override {
        // An empty sitProduct means that the machine has no such entry, which is reported as null,
        // just like a request for another type.
        return !sitProduct.empty() && type == 0x10 ? sitProduct.data() : nullptr;
    }
    bool SystemId(uint16_t* out) override {
        *out = id;
        return hasId;
    }
    uint8_t PeekByte(uint16_t segment, uint16_t offset) override {
        EXPECT_EQ(segment, 0xF000);
        auto it = rom.find(offset);
        return it == rom.end() ? 0xFF : it->second;
    }
    // Indexing creates a missing item as an empty text, so asking for an item also adds it to
    // saved.
    std::string SavedItem(const char* section, const char* key) override {
        return saved[std::string(section) + "." + key];
    }
    void SaveItem(const char* section, const char* key, const char* value) override {
        saved[std::string(section) + "." + key] = value;
    }
    void SaveCfgVerificationItem(const char* section, const char* key, const char* value) override {
        cfg[std::string(section) + "." + key] = value;
    }
};

// SMBIOS type 1 with product name (string 1) and version (string 2).
Structure system_structure(const std::string& product, const std::string& version) {
    // Byte 1 is the area's length, 8. Byte 5 holds string number 1 (product) and byte 6 string
    // number 2 (version); the manufacturer's number at byte 4 is 0, for none.
    return {{1, 8, 0, 0, 0, 1, 2, 0}, {product, version}};
}

// SMBIOS type 0: vendor at 4, version at 5, release date at 8; 0 for none.
Structure bios_structure(uint8_t vendor, uint8_t version, uint8_t date, std::vector<std::string> strings) {
    return {{0, 18, 0, 0, vendor, version, 0, 0, date, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::move(strings)};
}

// True when a line of the text ends in `value`.
bool ends_a_line(const std::string& text, const std::string& value) {
    // Going on from at + 1 lets a later match count when an earlier one stands in the middle of a
    // line.
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 1)) {
        const size_t end = at + value.size();
        if (end == text.size() || text[end] == '\r' || text[end] == '\n') return true;
    }
    return false;
}

class SystemId : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        // The firmware flag outlives a single identification, so a test that clears it would
        // otherwise change the outcome of the tests after it.
        fe::ResetFirmwareFlagForTest();
    }
    void TearDown() override { UninitializeEngineDLL(); }

    // The buffers are rebuilt on each call, so the text reflects the identification made just
    // before. A null buffer is returned as an empty text, which lets tests compare with "".
    std::string category(int32_t c, bool detail) {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(c, detail ? 1 : 0);
        return text ? text : "";
    }

    FakeMachine m;
};

TEST_F(SystemId, RomDateFormats) {  // the default short-date picture M/d/yy
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"05/12/98", "5/12/98"},   {"05/12/1998", "5/12/98"}, {"01/02/00", "1/2/00"},
        {"01/02/50", "1/2/50"},    {"01/02/51", "1/2/51"},    {"05/12/9X", "05/12/9X"},
        {"AB/12/98", "AB/12/98"},  {"05/1", "05/1/"},         {"", "//"},
    };
    // Dates that parse lose their leading zeros and the century. The others come back as their
    // pieces joined by slashes, so "05/1" gains a slash for the empty year and "" becomes "//".
    for (const auto& c : cases) EXPECT_EQ(fe::FormatRomDate(c.in), c.out) << c.in;
}

TEST_F(SystemId, CenturyOfTwoDigitYears) {
    // A four-digit year picture shows the century the year was given.
    WriteIniString("intl", "sShortDate", "yyyy-MM-dd", "WIN.INI");
    // Two-digit years up to 50 belong to 2000 and later, those from 51 to the 1900s: 50 gives
    // 2050, 51 gives 1951. A year given with four digits keeps its own century.
    EXPECT_EQ(fe::FormatRomDate("01/02/00"), "2000-01-02");
    EXPECT_EQ(fe::FormatRomDate("01/02/50"), "2050-01-02");
    EXPECT_EQ(fe::FormatRomDate("01/02/51"), "1951-01-02");
    EXPECT_EQ(fe::FormatRomDate("05/12/1998"), "1998-05-12");
}

TEST_F(SystemId, ProductFromSmbios) {
    // The blank at the end of the product must be gone from the output, and for this product the
    // version string must not appear.
    m.smbios[1] = system_structure("Tower 5000 ", "Vastel");
    fe::IdentifySystem(m, false);
    const std::string text = category(0, false);
    EXPECT_NE(text.find("Product"), std::string::npos) << text;
    EXPECT_TRUE(ends_a_line(text, "Tower 5000")) << text;
    EXPECT_EQ(text.find("Vastel"), std::string::npos) << text;
    EXPECT_NE(category(1, false).find("Tower 5000"), std::string::npos);  // Asset Control too
}

TEST_F(SystemId, ServerProductsShowTheirVersion) {
    m.smbios[1] = system_structure("VastServ 7 Series", "B2  ");
    fe::IdentifySystem(m, true);
    const std::string text = category(0, false);
    // "Series" has six characters and its katakana form five, so a blank fills the sixth place.
    // With the separating blank this makes two before "B2", whose own trailing blanks are cut.
    EXPECT_TRUE(ends_a_line(text, "VastServ 7 \uFF7C\uFF98\uFF70\uFF7D\uFF9E  B2")) << text;
}

TEST_F(SystemId, JapaneseFamilyNameOnlyWhenJapanese) {
    m.smbios[1] = system_structure("Desk Family series", "Vastel");
    fe::IdentifySystem(m, true);
    // Each word again keeps its width of six: four katakana characters and two blanks for
    // "Family", five and one for "series". The blank at the very end therefore belongs to the
    // expected text.
    EXPECT_TRUE(ends_a_line(category(0, false), "Desk \uFF8C\uFF67\uFF90\uFF98   \uFF7C\uFF98\uFF70\uFF7D\uFF9E "))
        << category(0, false);
    // The engine is restarted so that the next check sees the lines of the second identification
    // without those of the first.
    UninitializeEngineDLL();
    ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
    fe::IdentifySystem(m, false);
    EXPECT_TRUE(ends_a_line(category(0, false), "Desk Family series")) << category(0, false);
}

TEST_F(SystemId, ProductFromSitWhenSmbiosHasNone) {
    // The product's string number is valid but its text is empty; that has to count as no product
    // and lead on to the SIT entry.
    m.smbios[1] = system_structure("", "x");
    // The entry's length bounds a text without terminator.
    m.sitProduct = {0x10, 9, 'D', 'e', 's', 'k', ' ', 'F', 'a', 'm', 'i', 'X', 'Y'};
    // The length byte 9 covers exactly "Desk Fami", so the X and Y behind it must not show up.
    fe::IdentifySystem(m, false);
    EXPECT_TRUE(ends_a_line(category(0, false), "Desk Fami")) << category(0, false);
}

TEST_F(SystemId, NoSourcesLeaveItemsOut) {
    // An identifier saved by an earlier run must be overwritten with an empty text when the
    // machine no longer reports one.
    m.saved["System.SystemId"] = "old";
    fe::IdentifySystem(m, false);
    EXPECT_EQ(category(0, false), "");
    EXPECT_EQ(category(0, true), "");
    EXPECT_EQ(m.saved["System.SystemId"], "");
    EXPECT_EQ(m.cfg["System.ID"], "");
    // count() tells an item that was never written from one written empty; indexing, as above,
    // would create it and could not show the difference.
    EXPECT_EQ(m.cfg.count("System.Firmware"), 0u);
    EXPECT_EQ(m.cfg.count("System.SMBIOSFirmware"), 0u);
}

TEST_F(SystemId, BoardIdInHexadecimal) {
    m.hasId = true;
    // The leading zero tests the format: 0x0A3C is written as "A3C", not "0A3C".
    m.id = 0x0A3C;
    fe::IdentifySystem(m, false);
    EXPECT_NE(category(0, true).find("System Board ID"), std::string::npos);
    EXPECT_NE(category(0, true).find("A3C"), std::string::npos);
    EXPECT_EQ(category(0, false).find("A3C"), std::string::npos);  // detail only
    EXPECT_EQ(m.saved["System.SystemId"], "A3C");
    EXPECT_EQ(m.cfg["System.ID"], "A3C");
}

TEST_F(SystemId, MakersRomDateWithOrWithoutLeadingBlank) {
    // The date may start at 0xFFF5 or one byte later, after a blank. The maker's name is in lower
    // case here and in upper case in a later test, and both are accepted.
    for (const char* date : {" 05/12/98", "05/12/98"}) {
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        FakeMachine machine;
        machine.set_rom("vastel", date);
        fe::IdentifySystem(machine, false);
        const std::string text = category(0, true);
        EXPECT_NE(text.find("System ROM Info from ROM"), std::string::npos) << text;
        EXPECT_NE(text.find("5/12/98"), std::string::npos) << text;
        EXPECT_EQ(machine.cfg["System.Firmware"], "5/12/98") << date;
        EXPECT_EQ(text.find("System ROM Info from DMI"), std::string::npos);  // no SMBIOS
    }
}

TEST_F(SystemId, SmbiosFirmwareWithForeignRom) {
    // With another maker's name in the ROM, its date is ignored and System.Firmware comes from
    // SMBIOS instead.
    m.set_rom("OTHERS", "05/12/98");
    m.smbios[0] = bios_structure(1, 2, 3, {"Maker", "V1.2", "07/04/03"});
    fe::IdentifySystem(m, false);
    const std::string text = category(0, true);
    EXPECT_EQ(text.find("System ROM Info from ROM"), std::string::npos);
    for (const char* part : {"System ROM Info from DMI", "Bios Vendor's Name", "Maker", "Bios Version", "V1.2",
                             "Bios Release Date", "7/4/03"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    // The saved items keep the release date as SMBIOS gives it, 07/04/03, while the text above
    // shows it formatted as 7/4/03.
    EXPECT_EQ(m.cfg["System.SMBIOSFirmware"], "07/04/03");
    EXPECT_EQ(m.cfg["System.Firmware"], "07/04/03");
}

TEST_F(SystemId, MissingSmbiosStringsGiveNoneAndTheLastStringThatExists) {
    // Without a date string the text says "None", and the saved item falls back to the version,
    // then to the vendor, as the next machine shows.
    m.smbios[0] = bios_structure(1, 2, 0, {"Maker", "V1.2"});
    fe::IdentifySystem(m, false);
    EXPECT_NE(category(0, true).find("None"), std::string::npos);
    EXPECT_EQ(m.cfg["System.SMBIOSFirmware"], "V1.2");

    FakeMachine vendorOnly;
    vendorOnly.smbios[0] = bios_structure(1, 0, 0, {"Maker"});
    fe::IdentifySystem(vendorOnly, false);
    EXPECT_EQ(vendorOnly.cfg["System.SMBIOSFirmware"], "Maker");

    FakeMachine short_area;  // a formatted area too short for the numbers
    // The area ends after byte 3, so the string numbers expected at bytes 4, 5 and 8 do not exist.
    // The string "Maker" must not be used without them.
    short_area.smbios[0] = {{0, 4, 0, 0}, {"Maker"}};
    fe::IdentifySystem(short_area, false);
    EXPECT_EQ(short_area.cfg.count("System.SMBIOSFirmware"), 0u);
}

TEST_F(SystemId, FirmwareFromMemoryOffWritesNoFirmwareInEitherBranch) {
    // This setting clears the flag, which suppresses System.Firmware but not
    // System.SMBIOSFirmware.
    m.saved["Diagnostics.ShowSystemFirmwareFromMemory"] = "no";
    m.set_rom("VASTEL", "05/12/98");
    m.smbios[0] = bios_structure(1, 2, 3, {"Maker", "V1.2", "07/04/03"});
    fe::IdentifySystem(m, false);
    EXPECT_FALSE(fe::FirmwareFlag());
    EXPECT_EQ(m.cfg.count("System.Firmware"), 0u);
    EXPECT_EQ(m.cfg["System.SMBIOSFirmware"], "07/04/03");

    // Once cleared it stays so, also for a foreign ROM.
    FakeMachine foreign;
    // This machine has neither the "no" setting nor a maker's ROM, so only the remembered flag can
    // keep System.Firmware from being written.
    foreign.smbios[0] = m.smbios[0];
    fe::IdentifySystem(foreign, false);
    EXPECT_EQ(foreign.cfg.count("System.Firmware"), 0u);
}

TEST_F(SystemId, OemStructureGivesBootblockAndRedundantFirmware) {
    m.smbios[0] = bios_structure(1, 2, 3, {"Maker", "V1.2", "07/04/03"});
    // Byte 5 is the number of the date string. Byte 4 is 0 here, which gives the boot block alone;
    // the second machine has 1 there and gets the same date as its redundant firmware too.
    m.smbios[0xC1] = {{0xC1, 6, 0, 0, 0, 1}, {"02/03/99"}};
    fe::IdentifySystem(m, false);
    EXPECT_EQ(m.cfg["System.Bootblock"], "2/3/99");
    EXPECT_EQ(m.cfg.count("System.Redundant Firmware"), 0u);

    FakeMachine redundant;
    redundant.smbios[0] = m.smbios[0];
    redundant.smbios[0xC1] = {{0xC1, 6, 0, 0, 1, 1}, {"02/03/99"}};
    fe::IdentifySystem(redundant, false);
    EXPECT_EQ(redundant.cfg["System.Bootblock"], "2/3/99");
    EXPECT_EQ(redundant.cfg["System.Redundant Firmware"], "2/3/99");
}

}  // namespace
