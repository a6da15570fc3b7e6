// The program carries the front end's fixture strings (fixtures/fe) under the
// name "VSLDIAG.EXE".
#include <cstring>
#include <string>

#include "platform/modules.h"
#include "platform/registry.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

class ResStrings : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::reg_reset();
        // The chosen language outlives the fixture object, so it is put back to 0 before each
        // test.
        SetResourceLanguage(0);
        front_end_ = plat::module_find("VSLDIAG.EXE");
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the handle without checking it again.
        ASSERT_NE(front_end_, 0u);
    }
    void TearDown() override { plat::reg_reset(); }
    plat::Instance front_end_ = 0;
};

TEST_F(ResStrings, FrontEndStringsFallBackToEnglish) {
    EXPECT_EQ(SetResourceLanguage(0x0407), 0x0407);
    struct Case {
        uint16_t language;
        uint32_t id;
        const char* text;
    };
    // The language part of an identifier is its low ten bits, so 0x0C07 and 0x0407 are both
    // German. A lookup falls back to English but not from English to German: 2001 exists in German
    // only, and under 0x0409 it yields the message with the number in hex, 2001 being 0x7d1.
    const Case cases[] = {
        {0x0407, 1003, "Diagnose"},
        {0x0C07, 1003, "Diagnose"},          // another German sub-language
        {0x0407, 2000, "English only"},
        {0x0407, 5000, "Fallback"},          // empty in German counts as missing
        {0x0407, 2001, "Nur Deutsch"},
        {0x040C, 1003, "Diagnostics"},       // no French at all
        {0x0409, 2001, "Front End Resource Not Found 0x7d1"},
        {0x0409, 6000, "Line one and two"},
        {0x0409, 9999, "Front End Resource Not Found 0x270f"},
    };
    for (const Case& c : cases) {
        SetResourceLanguage(c.language);
        EXPECT_STREQ(GetFEResourceString(c.id), c.text) << std::hex << c.language << " " << std::dec << c.id;
    }
}

TEST_F(ResStrings, LongStringsAreCutOnCharacterBoundaries) {
    SetResourceLanguage(0x0409);
    // 300 two-byte characters: 511 bytes would split the 256th.
    const char* text = GetFEResourceString(4000);
    EXPECT_EQ(std::strlen(text), 510u);
    EXPECT_EQ(std::string(text).substr(0, 4), "\xc3\xa4\xc3\xa4");

    char buffer[1024];
    // The 510-byte cut holds even with 1024 bytes on offer, so the limit does not come from the
    // caller's buffer. The result is a length in bytes, not characters.
    EXPECT_EQ(GetModuleResourceString(front_end_, 4000, buffer, sizeof buffer), 510);
    // Six bytes leave five for text; two characters take four, and the fifth byte would be half of
    // a third.
    EXPECT_EQ(GetModuleResourceString(front_end_, 4000, buffer, 6), 4);
    EXPECT_STREQ(buffer, "\xc3\xa4\xc3\xa4");
}

TEST_F(ResStrings, ModuleStringsInTheBuffer) {
    SetResourceLanguage(0x0407);
    char buffer[64];
    EXPECT_EQ(GetModuleResourceString(front_end_, 1003, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "Diagnose");
    EXPECT_EQ(GetModuleResourceString(front_end_, 2000, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "English only");

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetModuleResourceString(front_end_, 1003, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Diag");

    std::strcpy(buffer, "old");
    // Here a missing string gives 0 and an emptied buffer, not the "Not Found" message that
    // GetFEResourceString returns.
    EXPECT_EQ(GetModuleResourceString(front_end_, 9999, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "old");
    EXPECT_EQ(GetModuleResourceString(0xDEAD, 1003, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetModuleResourceString(front_end_, 1003, nullptr, 10), 0);
    buffer[0] = '#';
    // With size 0 there is no room even for a terminator, so the buffer must not be touched.
    EXPECT_EQ(GetModuleResourceString(front_end_, 1003, buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(ResStrings, LanguageFromTheUserKey) {
    vsltest::ScopedEnv lang("LANG", "fr_FR.UTF-8");
    // LC_ALL outranks LANG under POSIX rules, so it is overridden too; otherwise the machine's own
    // setting could decide the result.
    vsltest::ScopedEnv lc_all("LC_ALL", "");
    const uint16_t system = GetRegistryLangId();  // nothing stored yet
    EXPECT_EQ(system, 0x040C);
    struct Case {
        const char* text;
        uint16_t id;
    };
    // The stored text is read as hexadecimal with or without 0x, so "407" gives 0x0407. Text that
    // is no number falls back to the system language.
    const Case cases[] = {{"407", 0x0407}, {"0x0c07", 0x0C07}, {"1040C", 0x040C}, {"zz", system}, {"", system}};
    for (const Case& c : cases) {
        ASSERT_EQ(ZVXWriteRegistryString(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", "Language", c.text), 0);
        EXPECT_EQ(GetRegistryLangId(), c.id) << '"' << c.text << '"';
    }
}

}  // namespace
