// The expected-configuration translator: model and ordered files written by
// each test, the expected file read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cto_parser.h"
#include "front_end_failures.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

using fetest::Failure;
using fetest::take_failures;

// A model with every required key and the devices the cases use.
constexpr const char* kModel =
    "[System]\nID=!Unknown\nFirmware=>=1.0\n"
    "[Processor 1]\nID=GenuineX\nSpeed=>=500\n"
    "[Memory]\nType=SDRAM|DDR\nSize=>=128\n"
    "[Hard Drive 1]\nModel=\nController=\nSize=>=1000\nFirmware=model-fw\n"
    "[Floppy Drive 1]\nSize=\n"
    "[Modem]\nType=Any\nPort=COM1\nVariant=US\nFirmware=1\n"
    "[Audio]\nController=a\n"
    "[Audio 2]\nController=b\n";

class CtoParser : public vsltest::IsolatedTest {
protected:
    // take_failures() empties the shared failure list as it returns it. Draining it before and
    // after each test lets a case compare the list exactly, without entries left by a neighbour.
    void SetUp() override { take_failures(); }
    void TearDown() override { take_failures(); }

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the parser runs. An earlier file of the same name is replaced, not extended.
    void write(const std::string& name, const std::string& text) { std::ofstream(file(name)) << text; }
    std::string expected(const std::string& section, const std::string& key) {
        char value[256] = {};
        // The "(missing)" default tells an absent key from a blank one: a test that expects ""
        // demands that the key is there with no value.
        ReadIniString(section.c_str(), key.c_str(), "(missing)", value, sizeof value, file("ABCD.INI").c_str());
        return value;
    }
    std::vector<std::string> entries(const std::string& section) {
        char text[4096] = {};
        ReadIniSection(section.c_str(), text, sizeof text, file("ABCD.INI").c_str());
        std::vector<std::string> out;
        // The section comes back as NUL-terminated strings in a row, closed by an empty one. The
        // step expression runs after the body, so out.back() is the entry just read, and size() +
        // 1 skips its terminator. An empty section stops at once and gives an empty vector.
        for (const char* p = text; *p; p += out.back().size() + 1) out.emplace_back(p);
        return out;
    }
};

TEST_F(CtoParser, HardDriveSizeBecomesAToleranceRange) {
    struct Case {
        const char* size;
        const char* table;  // tolerance file, "" when none
        // Both limits are in megabytes, the lower one first even when the tolerance or the size is
        // negative.
        int64_t low, high;
    };
    // Without a table the tolerance is 5%: 4.5 GB is 4500 MB, and 4500 * 1.05 = 4725. A plain
    // table value is in gigabytes, so 0.5 adds 500 to 10000, while 10% of 500 adds 50. The table
    // key holds the size with a leading digit and one decimal: "10" is looked up as "Range 10.0"
    // and ".5" as "Range 0.5".
    const Case cases[] = {
        {"4.5", "", 4500, 4725},
        {"10", "[Hard Drive Range]\nRange 10.0=0.5\n", 10000, 10500},
        {".5", "[Hard Drive Range]\nRange 0.5=10%\n", 500, 550},
        {"4.3", "", 4300, 4515},  // double: 4.3 GB is 4300 MB
        {"10", "[Hard Drive Range]\nRange 10.0=-0.5\n", 9500, 10000},  // a tolerance below the size
        {"-.5", "", -525, -500},  // bad order: still a range, which no drive meets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A table left from the previous round would change the result of a case that relies on
        // the default 5%.
        fs::remove(file("ABCD.tbl"));
        if (*c.table) write("ABCD.tbl", c.table);
        write("ABCD.BAS", kModel);
        // "IDE Primary" must come out as "Primary". The ordered firmware 9.9 differs from the
        // model's on purpose, so the check shows which of the two was kept.
        write("ABCD.SCF", std::string("[Hard-Drive]\nModel=WD1\nController=IDE Primary\nSize=") + c.size +
                              "\nSize-Units=GB\nFirmware-Rev=9.9\n");
        ASSERT_EQ(RunCtoParser("ABCD"), 1);
        // Keys before the size are filled in; the range is added once at the
        // end; keys after it keep the model's value.
        EXPECT_EQ(entries("Hard Drive 1"),
                  (std::vector<std::string>{"Model=WD1", "Controller=Primary", "Firmware=model-fw",
                                            "Size=>=" + std::to_string(c.low), "Size=<=" + std::to_string(c.high)}));
    }
}

// The order names only processor, memory, floppy and one audio device. The model also holds a
// modem, a hard drive and a second audio device, and those must end up with blank values instead
// of the model's requirements.
TEST_F(CtoParser, OrderedValuesAreConvertedAndDevicesNotOrderedBlanked) {
    write("ABCD.BAS", kModel);
    write("ABCD.SCF",
          "[Processor]\nID=ShouldNotAppear\nSpeed=800\nSpeed-Units=MHz\n"
          "[Memory]\nType=DDR\nSize=256\nSize-Units=MB\n"
          "[Floppy-Drive]\nSize=120\nSize-Units=MB\n"
          "[Audio]\nController=Chip\n");
    ASSERT_EQ(RunCtoParser("ABCD"), 1);
    EXPECT_EQ(expected("Processor 1", "ID"), "GenuineX");  // never taken from the order
    EXPECT_EQ(expected("Processor 1", "Speed"), "800");    // units a blank
    // Memory gets the converted unit word after a space, while the floppy size below keeps the
    // ordered "MB" and is joined without one.
    EXPECT_EQ(expected("Memory", "Size"), "256 Megabytes");
    EXPECT_EQ(expected("Floppy Drive 1", "Size"), "120MB");
    // The modem is not ordered: the keys the verification reads are emptied.
    for (const char* key : {"Type", "Port", "Variant", "Firmware"}) EXPECT_EQ(expected("Modem", key), "") << key;
    // A second audio device not ordered never clears the first one.
    EXPECT_EQ(expected("Audio", "Controller"), "Chip");
    EXPECT_EQ(expected("Audio 2", "Controller"), "");
    // The hard drive is not ordered either.
    EXPECT_EQ(expected("Hard Drive 1", "Size"), "");
}

// Location feeds Port, Country feeds Variant and Firmware-Rev feeds Firmware. The country value is
// translated too: model and order both say US, so only a real mapping yields "United States".
TEST_F(CtoParser, ModemKeysAndValuesAreMapped) {
    write("ABCD.BAS", kModel);
    write("ABCD.SCF", "[Modem]\nType=V90\nLocation=COM3\nCountry=US\nFirmware-Rev=2.1\n");
    ASSERT_EQ(RunCtoParser("ABCD"), 1);
    EXPECT_EQ(expected("Modem", "Type"), "V90");
    EXPECT_EQ(expected("Modem", "Port"), "COM3");
    EXPECT_EQ(expected("Modem", "Variant"), "United States");
    EXPECT_EQ(expected("Modem", "Firmware"), "2.1");
}

// The model has no Network 2 or Hard Drive 2, so both sections are built from the order alone, in
// its key order. Part number and slot keys are dropped, value and units are joined as "100 Mbps",
// and 20 GB becomes the usual 5% range, 20000 to 21000.
TEST_F(CtoParser, OrderedDevicesTheModelLacksAreAdded) {
    write("ABCD.BAS", kModel);
    write("ABCD.SCF",
          "[Network-Card-2]\nType=Fast Ethernet\nPart-Number=123\nSlot=2\nSlot-ID=7\nSlot-Type=PCI\n"
          "Firmware-Rev=1.2\nSpeed=100\nSpeed-Units=Mbps\n"
          "[Hard-Drive-2]\nModel=X\nSize=20\nSize-Units=GB\nPart-Number=9\n"
          "[Keyboard]\nType=US\n");
    ASSERT_EQ(RunCtoParser("ABCD"), 1);
    EXPECT_EQ(entries("Network 2"),
              (std::vector<std::string>{"Type=Fast Ethernet", "Firmware=1.2", "Speed=100 Mbps"}));
    EXPECT_EQ(entries("Hard Drive 2"), (std::vector<std::string>{"Model=X", "Size=>=20000", "Size=<=21000"}));
    EXPECT_TRUE(entries("Keyboard").empty());  // not a kind that is added
}

// Of 55 sections the first 50 are kept and the rest are ignored without an error, so index 49 is
// the last valid one and holds S50.
TEST_F(CtoParser, ModelIsReadUpToItsFiftiethSection) {
    std::string model;
    for (int i = 1; i <= 55; ++i) model += "[S" + std::to_string(i) + "]\nKey=" + std::to_string(i) + "\n";
    write("BIG.BAS", model);
    CpUut uut;
    uut.ReadModel(file("BIG.BAS"));
    ASSERT_EQ(uut.DeviceCount(), 50);
    EXPECT_EQ(uut.Device(49).Name(), "S50");
    EXPECT_EQ(uut.Device(49).Item(0).Key(), "Key");
}

TEST_F(CtoParser, FailuresAreReported) {
    // Model missing.
    write("ABCD.SCF", "[Memory]\nSize=1\n");
    EXPECT_EQ(RunCtoParser("ABCD"), 0);
    // Taking the list also clears it, so each later step sees only its own failure. The last
    // number of the entry tells the causes apart: 52 for no model, 54 for an empty required key.
    EXPECT_EQ(take_failures(), (std::vector<Failure>{{90, 1, 52}}));
    // A required key empty.
    write("ABCD.BAS", "[System]\nID=x\nFirmware=\n[Processor 1]\nID=x\nSpeed=1\n[Memory]\nType=x\nSize=1\n"
                      "[Hard Drive 1]\nSize=1\n");
    EXPECT_EQ(RunCtoParser("ABCD"), 0);
    EXPECT_EQ(take_failures(), (std::vector<Failure>{{90, 1, 54}}));
    EXPECT_FALSE(fs::exists(file("ABCD.INI")));
    // Ordered file missing: no failure entry.
    write("ABCD.BAS", kModel);
    fs::remove(file("ABCD.SCF"));
    EXPECT_EQ(RunCtoParser("ABCD"), 0);
    EXPECT_TRUE(take_failures().empty());
}

// The directory is created, so the refusal comes from the length of its path and not from its
// absence. No model is written either, yet 65 is reported and not 52: the length is checked before
// the model is missed.
TEST_F(CtoParser, WindowsDirectoryTooLongIsRefused) {
    const std::string longDir = file(std::string(100, 'w'));
    fs::create_directory(longDir);
    vsltest::ScopedEnv windir("windir", longDir);
    EXPECT_EQ(RunCtoParser("ABCD"), 0);
    EXPECT_EQ(take_failures(), (std::vector<Failure>{{90, 1, 65}}));
}

// The Windows directory is a subfolder, and a complete X.BAS and X.SCF lie just above it. "../X"
// would therefore find real input, and only a refusal of the code itself explains the 0.
TEST_F(CtoParser, CodeThatLeavesTheFolderIsRefused) {
    fs::create_directory(file("win"));
    vsltest::ScopedEnv windir("windir", file("win"));
    write("X.BAS", kModel);
    write("X.SCF", "[Memory]\nSize=1\n");
    for (const char* code : {"../X", "..X", "a/b", "a\\b", "C:X"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RunCtoParser(code), 0);
    }
    EXPECT_FALSE(fs::exists(file("X.INI")));
    EXPECT_TRUE(take_failures().empty());
}

TEST(CtoMappings, NamesKeysAndUnits) {
    // The first device of a kind loses its number and later ones keep it: "Network 1" is
    // "Network-Card", "Network 2" is "Network-Card-2". Case is ignored, as "hard drive 1" shows.
    const std::pair<const char*, const char*> toOrdered[] = {
        {"CD-ROM / Power Drive", "CD-ROM"}, {"Floppy Drive 1", "Floppy-Drive"}, {"hard drive 1", "Hard-Drive"},
        {"Processor 1", "Processor"},       {"Video 1", "Video"},               {"Network 1", "Network-Card"},
        {"Network 2", "Network-Card-2"},    {"System Board", "System-Board"},   {"Hard Drive 2", "Hard-Drive-2"},
    };
    for (const auto& [model, ordered] : toOrdered) EXPECT_EQ(ToOrderedName(model), ordered) << model;
    const std::pair<const char*, const char*> toModel[] = {
        {"CD-ROM", "CD-ROM / Power Drive"}, {"Floppy-Drive", "Floppy Drive 1"}, {"Hard-Drive", "Hard Drive 1"},
        {"Processor", "Processor 1"},       {"Video", "Video 1"},               {"Zip-Drive", "Zip Drive 1"},
        {"Network-Card", "Network 1"},      {"Network-Card-2", "Network 2"},    {"Tape-Drive", "Tape Drive"},
    };
    for (const auto& [ordered, model] : toModel) EXPECT_EQ(ToModelName(ordered), model) << ordered;

    // The key mapping depends on the device: Firmware turns into Firmware-Rev or Firmware-Date,
    // and Port changes for the modem but passes unchanged for memory.
    EXPECT_EQ(ToOrderedKey("Hard-Drive", "Firmware"), "Firmware-Rev");
    EXPECT_EQ(ToOrderedKey("Tape-Drive", "Firmware"), "Firmware-Date");
    EXPECT_EQ(ToOrderedKey("Modem", "Port"), "Location");
    EXPECT_EQ(ToOrderedKey("Memory", "Port"), "Port");
    EXPECT_EQ(ToModelKey("Modem", "Country"), "Variant");
    EXPECT_EQ(ToModelKey("Video", "Firmware-Date"), "Firmware");

    struct Units {
        const char *value, *units, *outValue, *outUnits;
    };
    // Gigabytes are multiplied by 1000. The singular word is chosen by number, so "1.0" also gives
    // "Kbyte" though its text stays. Unknown units pass through, text that is no number counts as
    // 0, and a huge value is capped.
    const Units units[] = {
        {"4.5", "GB", "4500", "Megabytes"}, {"1", "mb", "1", "Megabyte"},   {"1.0", "KB", "1.0", "Kbyte"},
        {"64", "KB", "64", "Kbytes"},       {"800", "MHz", "800", " "},     {"3", "Inch", "3", "Inch"},
        {"abc", "GB", "0", "Megabytes"},    {"1e300", "GB", "9000000000000000", "Megabytes"},
    };
    for (const Units& u : units) {
        // ConvertUnits changes both arguments in place, so it works on copies and the table stays
        // usable for the messages.
        std::string v = u.value, n = u.units;
        ConvertUnits(v, n);
        EXPECT_EQ(v, u.outValue) << u.value << " " << u.units;
        EXPECT_EQ(n, u.outUnits) << u.value << " " << u.units;
    }
}

// A dot in a folder name must not be taken for the extension, with either kind of slash. A name
// without an extension gets .tbl appended.
TEST(CtoMappings, ToleranceFileReplacesOnlyTheExtension) {
    EXPECT_EQ(ToleranceFile("/srv/win.d/ABCD.SCF"), "/srv/win.d/ABCD.tbl");
    EXPECT_EQ(ToleranceFile("C:\\WIN.X\\AB.SCF"), "C:\\WIN.X\\AB.tbl");
    EXPECT_EQ(ToleranceFile("/srv/win/AB"), "/srv/win/AB.tbl");
}

}  // namespace
