/*
 * Checks how modules are found by their Windows names, counted, searched for exports and
 * resources, and unloaded, using small shared libraries built for the tests. A load gives an
 * instance, and that instance is the key for symbols, strings and raw data until the last free
 * makes it stale. Loads are counted per process, so a test has to free as often as it loaded, or
 * the next one would find the module still there. Failed calls leave a code in last_error() and,
 * for loads and symbols, a text in module_error().
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "vsl_testing.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// mod_fixture.so lies beside the test program, in the loader's first folder.
constexpr const char* kFixture = "MOD_FIXTURE.DLL";

using IntFn = int (*)();

// A missing export stays a null pointer through the cast, so callers check the result before they
// call it.
IntFn int_export(Instance inst, const char* name) { return reinterpret_cast<IntFn>(module_symbol(inst, name)); }

// Loads a module string the way the system's callers do: the chosen
// language, then English.
std::string load_string(Instance inst, uint32_t id, uint16_t language) {
    // An id found in neither language gives an empty text, as 9999 does below.
    std::string text;
    if (!find_string(inst, id, language, &text)) find_string(inst, id, kLangEnglish, &text);
    return text;
}

class ModulesTest : public vsltest::IsolatedTest {};

TEST_F(ModulesTest, AnySpellingOfTheModuleIsOneCountedInstance) {
    // Finding never loads: the module is unknown until the first load, and the finds below add
    // nothing to its count.
    EXPECT_EQ(module_find(kFixture), 0u);
    Instance inst = module_load(kFixture);
    ASSERT_NE(inst, 0u) << module_error();
    std::string path = module_path(inst);
    EXPECT_EQ(fs::path(path).filename(), "mod_fixture.so");
    std::string folder = fs::path(path).parent_path().string();

    // The image registered its resources while it loaded: same instance,
    // named by itself, whatever the caller wrote.
    EXPECT_EQ(module_name(inst), "MOD_FIXTURE.DLL");
    EXPECT_EQ(module_load("mod_fixture.dll"), inst);
    EXPECT_EQ(module_load("Mod_Fixture"), inst);
    EXPECT_EQ(module_load((folder + "/Mod_Fixture.Dll").c_str()), inst);
    EXPECT_EQ(module_find("mod_fixture.so"), inst);
    // A find goes by the file name alone; this folder does not exist, and the case and the .dll
    // ending do not matter.
    EXPECT_EQ(module_find("C:\\Diag\\mod_FIXTURE.dll"), inst);

    // Four loads were made, the first one and three under other spellings. Three frees leave one,
    // the next unloads the module, and a fifth has no valid handle left.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(module_free(inst));
    EXPECT_EQ(module_find(kFixture), inst) << "one load is left";
    ASSERT_TRUE(module_free(inst));
    EXPECT_EQ(module_find(kFixture), 0u);
    EXPECT_FALSE(module_free(inst));
    EXPECT_EQ(last_error(), kErrInvalidHandle);
}

TEST_F(ModulesTest, SymbolsBindToTheModulesOwnExports) {
    Instance inst = module_load(kFixture);
    ASSERT_NE(inst, 0u) << module_error();
    IntFn answer = int_export(inst, "FixtureAnswer");
    ASSERT_NE(answer, nullptr) << module_error();
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(module_symbol(inst, "NoSuchExport"), nullptr);
    EXPECT_EQ(last_error(), kErrProcNotFound);
    // The text names the export that was asked for, so that a log line is enough to find it.
    EXPECT_NE(module_error().find("NoSuchExport"), std::string::npos);
    // The C library is reachable from the module, but not one of its exports.
    EXPECT_EQ(module_symbol(inst, "malloc"), nullptr);
    // Instance 0 does not stand for the program or for all loaded modules; it is an invalid
    // handle.
    EXPECT_EQ(module_symbol(0, "FixtureAnswer"), nullptr);
    EXPECT_EQ(last_error(), kErrInvalidHandle);
    module_free(inst);
}

TEST_F(ModulesTest, ReloadGivesAFreshImageAndTheOldHandleGoesStale) {
    Instance first = module_load(kFixture);
    ASSERT_NE(first, 0u) << module_error();
    IntFn bump = int_export(first, "FixtureBump");
    ASSERT_NE(bump, nullptr);
    // The counter lives in the image's own data, so its value tells whether a later load got a new
    // image or the old one.
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(bump(), 2);
    ASSERT_TRUE(module_free(first));

    // Queries with a stale handle give empty results and do not touch the memory of the image that
    // has gone.
    EXPECT_EQ(module_name(first), "");
    EXPECT_EQ(module_path(first), "");
    EXPECT_EQ(module_symbol(first, "FixtureBump"), nullptr);
    EXPECT_EQ(last_error(), kErrInvalidHandle);
    std::string text;
    EXPECT_FALSE(find_string(first, 1003, 0x0409, &text)) << "resources leave with the image";
    EXPECT_TRUE(find_rcdata(first, 101, 0x0409).empty());

    Instance second = module_load(kFixture);
    ASSERT_NE(second, 0u) << module_error();
    // A new handle value keeps the old one stale. If it were reused, whoever still held the first
    // would silently reach the second image.
    EXPECT_NE(second, first);
    IntFn bump2 = int_export(second, "FixtureBump");
    ASSERT_NE(bump2, nullptr);
    EXPECT_EQ(bump2(), 1) << "the file was really unloaded";
    EXPECT_EQ(load_string(second, 1003, 0x0409), "Cannot create the library object.");
    module_free(second);
}

TEST_F(ModulesTest, StringsInTheChosenLanguageWithEnglishFallback) {
    Instance inst = module_load(kFixture);
    ASSERT_NE(inst, 0u) << module_error();
    EXPECT_EQ(load_string(inst, 1003, 0x0407), "Bibliotheksobjekt kann nicht erstellt werden.");
    // 0x0807 is Swiss German and shares the primary language 7 with 0x0407, so it gets the German
    // text without falling back to English.
    EXPECT_EQ(load_string(inst, 1003, 0x0807), "Bibliotheksobjekt kann nicht erstellt werden.");
    // Texts come out as UTF-8: C3 A4 is one letter in two bytes.
    EXPECT_EQ(load_string(inst, 1004, 0x0407), "Zeile mit Umlaut: \xC3\xA4");
    EXPECT_EQ(load_string(inst, 1004, 0x0409), "Tab\there, \"quoted\", back\\slash, caf\xC3\xA9 and a line\n");

    std::string text;
    // find_string itself does not fall back to English; that second step belongs to the caller,
    // here load_string.
    EXPECT_FALSE(find_string(inst, 6000, 0x0407, &text)) << "present in English only";
    EXPECT_EQ(load_string(inst, 6000, 0x0407), "English only");
    EXPECT_EQ(load_string(inst, 6000, 0x040C), "English only");
    EXPECT_EQ(load_string(inst, 9999, 0x0407), "");
    module_free(inst);
}

TEST_F(ModulesTest, RcdataRecordsAreTheBytesWritten) {
    Instance inst = module_load(kFixture);
    ASSERT_NE(inst, 0u) << module_error();
    // Packed little-endian records of 14 bytes: three 16-bit numbers, one of 32 bits and two more
    // of 16. In the first, 3A A0 00 00 is 0xA03A, which is 41018.
    const uint8_t records[] = {
        4, 0, 1, 0, 1, 0, 0x3A, 0xA0, 0, 0, 0xEB, 0x03, 0, 0,           // 4/1/1, 41018, 1003, 0
        4, 0, 1, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xEC, 0x03, 0x70, 0x17,  // 4/1/2, -1, 1004, 6000
    };
    auto table = find_rcdata(inst, 101, 0x0409);
    // Has to stop the test on a mismatch, because the comparison below reads as many bytes from
    // the array as the table holds.
    ASSERT_EQ(table.size(), sizeof records);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), records));
    // The bare primary language 9 finds the US English table, but German finds nothing: raw data
    // has no fallback to English.
    EXPECT_EQ(find_rcdata(inst, 101, 9).size(), sizeof records);
    EXPECT_TRUE(find_rcdata(inst, 101, 0x0407).empty());

    // The neutral table answers whatever language is asked for.
    const uint8_t neutral[] = {0x0A, 0x0B, 0x0C, 'o', 'k', 0, 4, 3, 2, 1};
    for (uint16_t lang : {uint16_t(0x0407), uint16_t(0x0409), uint16_t(0)}) {
        auto bytes = find_rcdata(inst, 100, lang);
        ASSERT_EQ(bytes.size(), sizeof neutral) << lang;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), neutral)) << lang;
    }
    EXPECT_TRUE(find_rcdata(inst, 102, 0x0409).empty());
    module_free(inst);
}

TEST_F(ModulesTest, TheProgramRegistersItsOwnImage) {
    Instance self = module_register_image("VSLDIAG.EXE");
    ASSERT_NE(self, 0u);
    // Registering again returns the same instance and does not count as a load; otherwise the
    // second free below would succeed.
    EXPECT_EQ(module_register_image("VSLDIAG.EXE"), self);
    EXPECT_EQ(module_find("vsldiag.exe"), self);
    EXPECT_EQ(module_name(self), "VSLDIAG.EXE");
    EXPECT_EQ(fs::path(module_path(self)), fs::read_symlink("/proc/self/exe"));

    // Loading a module that is in the process counts a load; the last free
    // leaves the image, which was never the loader's to unload.
    EXPECT_EQ(module_load("VSLDIAG.EXE"), self);
    EXPECT_TRUE(module_free(self));
    EXPECT_EQ(module_find("VSLDIAG.EXE"), self);
    EXPECT_FALSE(module_free(self));
}

TEST_F(ModulesTest, FilesAreFoundIgnoringCaseWithOrWithoutLibPrefix) {
    fs::create_directory(file("extra"));
    // Copies under other names are separate files, so the two load as two modules although their
    // contents are the same.
    fs::copy_file(VSL_FIXTURE_PLAIN, file("extra/libPlain_Copy.so"));
    fs::copy_file(VSL_FIXTURE_PLAIN, file("Other_Copy.SO"));
    // Folders are separated by colons. The search has to get past a folder that does not exist and
    // an empty entry to reach the third.
    vsltest::ScopedEnv path("VSLDIAG_MODULE_PATH", "/nonexistent::" + file("extra"));

    Instance plain = module_load("PLAIN_COPY.DLL");
    ASSERT_NE(plain, 0u) << module_error();
    EXPECT_EQ(module_name(plain), "PLAIN_COPY.DLL");
    EXPECT_EQ(module_path(plain), fs::canonical(file("extra/libPlain_Copy.so")).string());
    IntFn answer = int_export(plain, "PlainAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 7);
    // This is a second load of the same module, hence the two frees for it at the end.
    EXPECT_EQ(module_load("plain_copy"), plain);

    // A name with a folder is looked for there and nowhere else.
    Instance other = module_load(".\\OTHER_COPY.dll");
    ASSERT_NE(other, 0u) << module_error();
    EXPECT_NE(other, plain);
    // The file exists, but not in the folder named, and the search path is not tried instead.
    EXPECT_EQ(module_load("extra\\OTHER_COPY.DLL"), 0u);
    EXPECT_EQ(last_error(), kErrModNotFound);

    EXPECT_TRUE(module_free(plain));
    EXPECT_TRUE(module_free(plain));
    EXPECT_TRUE(module_free(other));
    EXPECT_EQ(module_find("PLAIN_COPY.DLL"), 0u);
}

TEST_F(ModulesTest, LoadFailuresSayWhy) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load. The file is found by name but is no library, which must give another code than a
    // missing file.
    std::ofstream(file("broken.so")) << "not a library\n";
    struct Case {
        const char* name;
        uint32_t error;
    } cases[] = {
        {"NO_SUCH_MODULE.DLL", kErrModNotFound},
        {"BROKEN.DLL", kErrBadExeFormat},
        {"..\\..\\..\\nowhere\\MOD_FIXTURE.DLL", kErrModNotFound},
        {"", kErrInvalidParameter},
        {nullptr, kErrInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Cleared for each case, since neighbouring cases expect the same code and an old one
        // would hide a call that sets none.
        set_last_error(0);
        EXPECT_EQ(module_load(c.name), 0u);
        EXPECT_EQ(last_error(), c.error);
        EXPECT_FALSE(module_error().empty());
    }
}

// The folder is cut off at either kind of slash and the rest put in lower case. Then .dll or no
// ending becomes .so, .exe is dropped, and .so stays. A final dot means a name without an ending,
// so README. becomes readme and gets no .so.
TEST(ModuleFileFor, SystemNamesMapToFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"MOD_MEM.DLL", "mod_mem.so"},         {"VSLDIAG.EXE", "vsldiag"},
        {"C:\\VSL\\Zvx_Util.dll", "zvx_util.so"}, {"MOD_MEM", "mod_mem.so"},
        {"mod_mem.so", "mod_mem.so"},          {"README.", "readme"},
        {"../lib/", ""},                       {"", ""},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(module_file_for(name), file) << name;
}

}  // namespace
