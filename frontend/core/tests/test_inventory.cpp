// The front end's own inventory lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "inventory.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// The index for reading the section's buffer back. The calls that add lines take
// kMiscellaneousMask for the same section.
constexpr int32_t kMiscellaneous = 13;

class Inventory : public vsltest::IsolatedTest {
protected:
    // The engine holds the inventory buffers, so it is started before and stopped after each test.
    void SetUp() override { ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0); }
    void TearDown() override { UninitializeEngineDLL(); }

    std::string detail() {
        // Added lines reach the buffer only when it is built, so it is rebuilt on each call,
        // including those made through has.
        BuildBuffersEx();
        const char* text = GetDataBufferEx(kMiscellaneous, 1);
        // An empty section gives a null pointer, which must not be turned into a std::string.
        return text ? text : "";
    }
    bool has(const std::string& part) { return detail().find(part) != std::string::npos; }
};

TEST_F(Inventory, ItemFamilyUsesFrontEndStringsAndTexts) {
    // The last two words of each function name tell whether label and value come as a string id or
    // as plain text. A result of 0 or more means the line was accepted.
    EXPECT_GE(fe::AddHeadingId(fe::kMiscellaneousMask, false, fe::kStrTdf, 0), 0);
    EXPECT_GE(fe::AddItemIdId(fe::kMiscellaneousMask, false, fe::kStrTdf, fe::kStrNoneSpecified, 1), 0);
    EXPECT_GE(fe::AddItemTextText(fe::kMiscellaneousMask, false, "Label A", "Value A", 1), 0);
    EXPECT_GE(fe::AddItemIdText(fe::kMiscellaneousMask, false, fe::kStrNotFound, "Value B", 1), 0);
    EXPECT_GE(fe::AddItemTextId(fe::kMiscellaneousMask, false, "Label C", fe::kStrNotFound, 1), 0);
    EXPECT_GE(fe::AddHeadingText(fe::kMiscellaneousMask, false, "Heading D", 0), 0);
    const std::string text = detail();
    for (const char* part : {"TDF", "None Specified", "Label A", "Value A", "Not Found", "Value B", "Label C",
                             "Heading D"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

TEST_F(Inventory, BlankLinesBelowOneAddNothing) {
    EXPECT_EQ(fe::AddBlankLines(fe::kMiscellaneousMask, false, 0), 0);
    EXPECT_EQ(fe::AddBlankLines(fe::kMiscellaneousMask, false, -3), 0);
    BuildBuffersEx();
    // Still null after a build: the two calls above left no line at all, not even an empty one.
    EXPECT_EQ(GetDataBufferEx(kMiscellaneous, 1), nullptr);
    EXPECT_GE(fe::AddBlankLines(fe::kMiscellaneousMask, false, 2), 0);
}

TEST_F(Inventory, ProgramVersionComesFromItsVersionBlock) {
    fe::CModuleVersion version;
    ASSERT_TRUE(version.Read("VSLDIAG.EXE"));
    EXPECT_EQ(version.FileVersionText(), "2.0.0.2944");
    EXPECT_EQ(version.language(), 0x0409);
    EXPECT_EQ(version.codePage(), 1252);
    EXPECT_FALSE(version.Read("MOD_NONE.DLL"));
    // A failed read keeps what the last good one found.
    EXPECT_EQ(version.codePage(), 1252);
}

TEST_F(Inventory, VersionLines) {
    // The program's file on disk has no extension and is in lower case, yet its line is headed
    // VSLDIAG.EXE. It is listed without being in the names passed below.
    std::ofstream(file("vsldiag")) << "program";
    std::ofstream(file("MOD_PLAIN.SO")) << "module";  // found ignoring case, not loaded
    fe::AddVersionBlock({"MOD_PLAIN.DLL", "MOD_ELSEWHERE.DLL"});
    const std::string text = detail();
    EXPECT_NE(text.find("Version information for Velmoria"), std::string::npos) << text;
    // The program: date, time and version; the plain file: date and time only.
    const size_t program = text.find("VSLDIAG.EXE");
    const size_t plain = text.find("MOD_PLAIN.DLL");
    const size_t elsewhere = text.find("MOD_ELSEWHERE.DLL");
    // These must be fatal: substr throws when it is given npos as its start.
    ASSERT_NE(program, std::string::npos) << text;
    ASSERT_NE(plain, std::string::npos) << text;
    ASSERT_NE(elsewhere, std::string::npos) << text;
    EXPECT_LT(program, plain);
    EXPECT_LT(plain, elsewhere);
    // Cuts out the one line, from the name to the line break, so that a bracket or colon from a
    // neighbouring line cannot satisfy the checks.
    const std::string programLine = text.substr(program, text.find('\n', program) - program);
    const std::string plainLine = text.substr(plain, text.find('\n', plain) - plain);
    EXPECT_NE(programLine.find(" (2.0.0.2944)"), std::string::npos) << programLine;
    EXPECT_EQ(plainLine.find('('), std::string::npos) << plainLine;
    EXPECT_NE(plainLine.find(':'), std::string::npos) << plainLine;  // the time
    // Searching from the module's own position keeps an earlier "Not Found" from counting.
    EXPECT_NE(text.find("Not Found", elsewhere), std::string::npos) << text;
}

// A loaded module's line reads the file it was loaded from, wherever that
// folder is (the sample module comes from the fixture folder, away from the
// working folder).
TEST_F(Inventory, ALoadedModuleIsReadWhereItWasLoadedFrom) {
    const plat::Instance loaded = plat::module_load("MOD_SMPA.DLL");
    ASSERT_NE(loaded, 0u) << plat::module_error();
    // The module has to be still loaded at this point, since its file is looked up through where
    // it was loaded from.
    fe::AddVersionBlock({"MOD_SMPA.DLL"});
    const std::string text = detail();
    const size_t at = text.find("MOD_SMPA.DLL");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(line.find("Not Found"), std::string::npos) << line;
    // The colon belongs to a time of day, which shows that the file itself was read.
    EXPECT_NE(line.find(':'), std::string::npos) << line;
    plat::module_free(loaded);
}

TEST_F(Inventory, ProfileItemsAndCaption) {
    std::map<std::string, std::string> profile = {{"_TDFNAME", "FACT.TDF"}, {"ProfileRev", "R7"}};
    // Stands in for the profile: 0 means the item is missing and leaves the buffer alone, 1 means
    // it was copied. snprintf cuts the text to the caller's size and ends it with a zero. The map
    // is captured by reference, so later changes to it are seen.
    auto parameter = [&](const char* name, char* text, uint32_t size) -> int32_t {
        auto it = profile.find(name);
        if (it == profile.end()) return 0;
        snprintf(text, size, "%s", it->second.c_str());
        return 1;
    };
    // Without DiagTitle the product title leads the caption.
    EXPECT_EQ(fe::AddProfileItems(parameter, "Product", "01/02/03"), "Product R7 01/02/03 (FACT.TDF)");
    EXPECT_TRUE(has("FACT.TDF"));
    EXPECT_TRUE(has("None Specified"));  // DiagTitle

    profile["DiagTitle"] = std::string(200, 'T');  // longer than the profile's buffer
    const std::string caption = fe::AddProfileItems(parameter, "Product", "D");
    // Of the 200 letters, as many are left as fit beside the terminating zero. DiagTitle now takes
    // the place of "Product".
    EXPECT_EQ(caption, std::string(fe::kProfileTextSize - 1, 'T') + " R7 D (FACT.TDF)");

    // Without a profile function the caption keeps its shape: the missing revision leaves two
    // spaces and the missing file name empty brackets.
    EXPECT_EQ(fe::AddProfileItems(nullptr, "Product", "D"), "Product  D ()");
}

}  // namespace
