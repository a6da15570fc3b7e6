/*
 * Tests the table that maps each program component to a mask of user levels. The table begins with
 * presets, takes masks from the UserLevel entries of the INI file in one extraction, and can then
 * be changed or extended by calls. The extraction keeps its result for the life of the process, so
 * a test that wants another file read must reset the levels first. Its status and the table's rows
 * are checked through the log file, the masks through the lookup function.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../internal.h"
#include "../logfile_internal.h"
#include "../reset_hooks.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// The 25 names stand in table order, so the log shows "Audio" at index 0, "3rd Party" at 19 and
// "Power Cycle" at 24.
const char* const kSections[] = {"Audio",   "SCSI",      "CPU",       "Disk",      "Health",
                                 "Input",   "Inspect",   "Memory",    "Modem",     "Network",
                                 "Parallel", "USB",      "Serial",    "Spawn",     "Printer",
                                 "Firewire", "Misc",     "Super",     "Video",     "3rd Party",
                                 "Front End", "Data Collection", "Configuration Verification", "Process",
                                 "Power Cycle"};

class UserLevelTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override { zvx::reset_user_levels_for_test(); }
    // The log switch and the level table are shared by the process and would carry over into later
    // tests. The log object goes first, before logging is forced off.
    void TearDown() override {
        zvx::destroy_log_object();
        zvx::force_log_enabled_for_test(false);
        zvx::reset_user_levels_for_test();
    }
    void write_ini(const std::string& text) { std::ofstream(file("VSLDIAG.INI")) << text; }
    // The status and table lines as the extraction logs them.
    std::string logged_status() {
        // Logging is forced on before the log object is created, since the tests' INI files do not
        // ask for a log.
        zvx::force_log_enabled_for_test(true);
        zvx::create_log_object();
        EXPECT_EQ(LogUserLevelExtractionStatusEx(), 1);
        std::ifstream in(file("VSLDIAG.LOG"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(UserLevelTest, WithoutIniEveryPresetServesEndUsersAndStatusIsOk) {
    // The result is true when a bad keyword was met, so false is the good outcome, and a missing
    // file counts as good.
    EXPECT_FALSE(ExtractUserLevelsFromINIfileEx());
    for (const char* section : kSections) EXPECT_EQ(GetUserLevelEx(section), ZVX_UL_END_USER) << section;
    std::string log = logged_status();
    EXPECT_NE(log.find("VSLDIAG.EXE: UserLevel extraction status= OK\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DEVELOPER: ZVXComponentTable:[0] (Audio) (MOD_AUDIO.DLL) (0x1)\r\n"), std::string::npos);
    EXPECT_NE(log.find("ZVXComponentTable:[19] (3rd Party) (Dumy) (0x1)\r\n"), std::string::npos);
    EXPECT_NE(log.find("ZVXComponentTable:[24] (Power Cycle) (MOD_PC.DLL) (0x1)\r\n"), std::string::npos);
    EXPECT_EQ(log.find("ZVXComponentTable:[25]"), std::string::npos);
}

TEST_F(UserLevelTest, KeywordsAddUpAndUnknownWordsAreFlagged) {
    struct Case {
        const char* value;
        uint32_t mask;
        bool bad;
    };
    // Masks are the sum of the known words: FactoryLine is 0x04 and factorydebug 0x08, which makes
    // 0x0C. An unknown word sets the flag but does not discard the others, so "EndUser Bogus"
    // keeps 0x01. With no known word the mask is 0, not the preset.
    const Case cases[] = {
        {"FactoryLine factorydebug", 0x0C, false},
        {"EndUser Bogus", 0x01, true},
        {"NoUser", 0x00, false},
        {"Bogus", 0x00, true},
        {"  Developer \t  Auditor ", 0x50, false},
        {"INTERNAL_DEBUG PreliminaryUser AdvancedUser", 0xA2, false},
        {"EndUser,AdvancedUser", 0x00, true},  // words are split at blanks only
    };
    for (const Case& c : cases) {
        // Without this reset the first case's result would answer for all the later ones.
        zvx::reset_user_levels_for_test();
        write_ini(std::string("[Audio]\nUserLevel=") + c.value + "\n");
        EXPECT_EQ(ExtractUserLevelsFromINIfileEx(), c.bad) << c.value;
        EXPECT_EQ(GetUserLevelEx("Audio"), c.mask) << c.value;
        EXPECT_EQ(GetUserLevelEx("SCSI"), ZVX_UL_END_USER) << c.value;
    }
}

TEST_F(UserLevelTest, ErrorStatusNamesTheFirstBadSection) {
    // Video comes first in the file but Disk comes first in the table, and the table's order
    // decides which section is reported.
    write_ini("[Video]\nUserLevel=Nonsense\n[Disk]\nUserLevel=EndUser Wrong\n");
    EXPECT_TRUE(ExtractUserLevelsFromINIfileEx());
    EXPECT_EQ(GetUserLevelEx("Disk"), ZVX_UL_END_USER);
    EXPECT_EQ(GetUserLevelEx("Video"), 0u);
    std::string log = logged_status();
    EXPECT_NE(log.find("UserLevel extraction status= ERROR! Bad INI keyword in [Disk]\r\n"), std::string::npos) << log;
    // The same entry, with its whole value, for the front end to name.
    char section[8] = {}, value[64] = {};
    ASSERT_TRUE(GetUserLevelErrorEx(section, sizeof section, value, sizeof value));
    EXPECT_STREQ(section, "Disk");
    EXPECT_STREQ(value, "EndUser Wrong");
    zvx::reset_user_levels_for_test();
    write_ini("[Disk]\nUserLevel=EndUser\n");
    ExtractUserLevelsFromINIfileEx();
    // A clean extraction after the reset leaves no error to fetch; the earlier Disk entry must not
    // linger.
    EXPECT_FALSE(GetUserLevelErrorEx(section, sizeof section, value, sizeof value));
}

TEST_F(UserLevelTest, ComponentsAreFoundBySectionOrFileNameIgnoringCase) {
    write_ini("[Video]\nUserLevel=FactoryLine\n");
    ExtractUserLevelsFromINIfileEx();
    for (const char* name : {"Video", "video", "MOD_VIDEO.DLL", "mod_video.dll"}) EXPECT_EQ(GetUserLevelEx(name), 4u) << name;
    // DEVELOPER is not among the section names above, yet it answers with every level. Any other
    // unknown name, an empty one and null get the end-user level, 1.
    for (const char* name : {"DEVELOPER", "developer", "Developer"}) EXPECT_EQ(GetUserLevelEx(name), ZVX_UL_ALL) << name;
    EXPECT_EQ(GetUserLevelEx("NoSuchComponent"), 1u);
    EXPECT_EQ(GetUserLevelEx(""), 1u);
    EXPECT_EQ(GetUserLevelEx(nullptr), 1u);

    // The file name and the section name lead to the same row, so a level set through one is read
    // through the other.
    SetUserLevelEx("mod_audio.dll", 0x30);
    EXPECT_EQ(GetUserLevelEx("Audio"), 0x30u);
    // Setting a level for an unknown name adds no row, so the lookup still gives the end-user
    // level.
    SetUserLevelEx("NoSuchComponent", 0x30);
    EXPECT_EQ(GetUserLevelEx("NoSuchComponent"), 1u);
}

TEST_F(UserLevelTest, ExtractionRunsOnceEvenWhenTheIniChanges) {
    write_ini("[Audio]\nUserLevel=Auditor\n");
    EXPECT_FALSE(ExtractUserLevelsFromINIfileEx());
    write_ini("[Audio]\nUserLevel=Bad Words\n");
    // The second file has unknown words and would return true if it were read; false and the
    // unchanged Auditor mask show that it was not.
    EXPECT_FALSE(ExtractUserLevelsFromINIfileEx());
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_AUDITOR);
    EXPECT_NE(logged_status().find("status= OK"), std::string::npos);
}

TEST_F(UserLevelTest, TableHoldsFortyNineComponents) {
    // A name already present returns 0, the same as a successful addition, but its mask stays as
    // it was. A caller that wants to change it has to use SetUserLevelEx.
    EXPECT_EQ(AddZVXcomponentEx("Audio", 0x80), 0);  // a preset's section name: nothing added
    EXPECT_EQ(GetUserLevelEx("Audio"), ZVX_UL_END_USER);
    EXPECT_EQ(AddZVXcomponentEx("", 0x80), 1);
    EXPECT_EQ(AddZVXcomponentEx(nullptr, 0x80), 1);
    EXPECT_EQ(AddZVXcomponentEx(std::string(81, 'L').c_str(), 0x80), 1);

    // The 25 presets and 24 additions fill all 49 rows, so the next name is refused.
    for (int i = 0; i < 24; ++i) {
        std::string name = "MOD_X" + std::to_string(i) + ".DLL";
        ASSERT_EQ(AddZVXcomponentEx(name.c_str(), 0x100u + i), 0) << name;
        if (i == 0) {
            // This duplicate must not use up a row; if it did, the table would be full before the
            // last name and the assertion above would fail at i = 23.
            ASSERT_EQ(AddZVXcomponentEx("mod_x0.dll", 0x1), 0);  // present: unchanged
        }
    }
    EXPECT_EQ(AddZVXcomponentEx("MOD_ONE_TOO_MANY.DLL", 0x80), 1);
    EXPECT_EQ(GetUserLevelEx("MOD_ONE_TOO_MANY.DLL"), 1u);
    // The last addition has i = 23, and 0x100 + 23 is 0x117.
    EXPECT_EQ(GetUserLevelEx("mod_x23.dll"), 0x117u);
    EXPECT_EQ(GetUserLevelEx("MOD_X0.DLL"), 0x100u);

    std::string log = logged_status();
    // Row 48 is the 25 presets plus i = 23. An added component has no section of its own, so the
    // log shows the filler word in that column.
    EXPECT_NE(log.find("ZVXComponentTable:[48] (Dumy) (MOD_X23.DLL) (0x117)\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ZVXComponentTable:[49]"), std::string::npos);
}

}  // namespace
