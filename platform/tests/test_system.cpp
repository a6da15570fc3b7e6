/*
 * Checks what the platform layer reports about its surroundings: the Windows version it presents,
 * the system language, environment variables, the process id and administrator rights. Most tests
 * set environment variables and then compare what the plat calls return. The OS profile can also
 * be set in code, and that setting is process-wide state which outranks VSLDIAG_OS until it is
 * reset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/system.h"
#include "vsl_testing.h"

namespace {

// The destructor runs even when a test stops at a failed assertion, so a profile set by one test
// cannot reach the next.
struct SystemTest : ::testing::Test {
    ~SystemTest() override { plat::reset_os_profile(); }
};

TEST_F(SystemTest, ProfileFromEnvironmentGivesItsVersion) {
    struct Case {
        const char* env;
        plat::OsProfile profile;
        uint32_t platform_id, major, minor;
    } cases[] = {
        {"95", plat::OsProfile::Win95, 1, 4, 0},      {"98", plat::OsProfile::Win98, 1, 4, 10},
        {"ME", plat::OsProfile::WinMe, 1, 4, 90},     {"nt4", plat::OsProfile::Nt4, 2, 4, 0},
        {"2000", plat::OsProfile::Win2000, 2, 5, 0},  {"xp", plat::OsProfile::WinXp, 2, 5, 1},
        {"2003", plat::OsProfile::Win2003, 2, 5, 2},  {"Vista", plat::OsProfile::Vista, 2, 6, 0},
        {"", plat::OsProfile::WinXp, 2, 5, 1},        {"win7", plat::OsProfile::WinXp, 2, 5, 1},
        {"xp ", plat::OsProfile::WinXp, 2, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        // VSLDIAG_OS changes on each turn with no reset between, so a profile remembered from the
        // first row (Win95) would fail the second (Win98).
        vsltest::ScopedEnv os("VSLDIAG_OS", c.env);
        EXPECT_EQ(plat::os_profile(), c.profile);
        plat::OsVersion v = plat::os_version();
        EXPECT_EQ(v.platform_id, c.platform_id);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
    }
}

TEST_F(SystemTest, SetProfileOverridesEnvironmentUntilReset) {
    vsltest::ScopedEnv os("VSLDIAG_OS", "98");
    plat::set_os_profile(plat::OsProfile::Nt4);
    EXPECT_EQ(plat::os_version().platform_id, 2u);
    // Unknown is an override like the others, not a return to the environment: the platform id
    // becomes 0, where Win98 from VSLDIAG_OS would give 1.
    plat::set_os_profile(plat::OsProfile::Unknown);
    EXPECT_EQ(plat::os_version().platform_id, 0u);
    plat::reset_os_profile();
    EXPECT_EQ(plat::os_profile(), plat::OsProfile::Win98);

    plat::OsProfile p = plat::OsProfile::Unknown;
    EXPECT_TRUE(plat::parse_os_profile("NT4", &p));
    EXPECT_EQ(p, plat::OsProfile::Nt4);
    // Only whole names match: "nt" is cut short and "xp2" runs on past "xp".
    EXPECT_FALSE(plat::parse_os_profile("nt", &p));
    EXPECT_FALSE(plat::parse_os_profile("xp2", &p));
    EXPECT_EQ(p, plat::OsProfile::Nt4);  // untouched on failure
}

TEST_F(SystemTest, SystemLanguageFromLocale) {
    struct Case {
        const char* lc_all;
        const char* lang;
        uint16_t want;
    } cases[] = {
        {"", "de_DE.UTF-8", 0x0407},  {"", "fr_FR", 0x040C},       {"", "ja_JP.eucJP", 0x0411},
        {"", "es_ES@euro", 0x0C0A},   {"", "pt_BR.UTF-8", 0x0416}, {"", "zh_TW.UTF-8", 0x0404},
        {"", "zh_CN.GB18030", 0x0804}, {"", "nb_NO.UTF-8", 0x0414}, {"", "no_NO", 0x0414},
        {"", "de_AT.UTF-8", 0x0407},  // territory unknown: the language decides
        {"", "C", 0x0409},            {"", "POSIX", 0x0409},       {"", "xx_YY", 0x0409},
        {"", "", 0x0409},             {"sv_SE.UTF-8", "de_DE", 0x041D},  // LC_ALL wins
        {"C.UTF-8", "fi_FI", 0x0409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + "/" + c.lang);
        // Both variables are set in every row, so the machine's own locale cannot decide the
        // result. An empty LC_ALL leaves the choice to LANG, while "C.UTF-8" still beats fi_FI and
        // gives 0x0409.
        vsltest::ScopedEnv all("LC_ALL", c.lc_all);
        vsltest::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(plat::system_language(), c.want);
    }
}

TEST_F(SystemTest, EnvironmentAndProcess) {
    vsltest::ScopedEnv set("VSL_TEST_SET", "value");
    vsltest::ScopedEnv empty("VSL_TEST_EMPTY", "");
    unsetenv("VSL_TEST_UNSET");
    bool found = false;
    EXPECT_EQ(plat::env("VSL_TEST_SET", &found), "value");
    EXPECT_TRUE(found);
    EXPECT_EQ(plat::env("VSL_TEST_EMPTY", &found), "");
    EXPECT_TRUE(found);
    // The flag is still true from the call before, so this call has to clear it; the returned text
    // alone cannot tell unset from empty.
    EXPECT_EQ(plat::env("VSL_TEST_UNSET", &found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(plat::current_process_id(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(plat::is_administrator(), geteuid() == 0);
}

}  // namespace
