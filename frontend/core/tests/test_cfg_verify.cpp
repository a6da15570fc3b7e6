// Configuration verification: the outside libraries' stand-ins, scripted
// through a file and recording every call, in a private folder per test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_verify.h"
#include "error_event_list.h"
#include "front_end_failures.h"
#include "front_end_session.h"
#include "error_record.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

using fetest::Failure;
using fetest::take_failures;

// A profile that is active and answers the station parameters.
class StationProfile : public TransDLLTestProfileLoaderProxy {
public:
    // Answers that the profile module is loaded, which makes the verification turn to this profile
    // for its parameters.
    int32_t IsDiagExecModuleLoaded() override { return 1; }
    int32_t SetProfileStatus(uint32_t status) override {
        // The status arrives as a 32-bit address, not as a pointer. The text is copied into a
        // string at once, so the list does not depend on the caller's buffer.
        statuses.push_back(plat::from_low_addr<const char>(status));
        return 1;
    }
    // Gives the suffix SFX and an add-in of 200 characters, longer than the check passes on, so
    // its cutting shows in the recorded calls. Any other name returns 0, meaning not found, and
    // leaves the text untouched.
    int32_t GetStationParameterString(const char* name, char* text) override {
        const std::string n = name;
        if (n == "CfgSuffix") std::snprintf(text, kProfileTextSize, "%s", "SFX");
        else if (n == "AddIn") std::snprintf(text, kProfileTextSize, "%s", std::string(200, 'a').c_str());
        else return 0;
        return 1;
    }
    // Only SkipSN is known, and it is on. This is the 1 at the end of the recorded validity call.
    int32_t GetStationParameterBool(const char* name, uint8_t* answer) override {
        if (std::string(name) != "SkipSN") return 0;
        *answer = 1;
        return 1;
    }
    std::vector<std::string> statuses;
};

const std::string kAddIn80(80, 'a');  // what is kept of the 200 characters

class CfgVerify : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // Taking the failures also empties the queue, so nothing an earlier test left behind is
        // counted here.
        take_failures();
        fs::create_directory(file("libs"));
        // The mode is set explicitly because the one a new folder gets depends on the process's
        // umask, and libraries that other users can write are refused.
        fs::permissions(file("libs"), fs::perms(0755));
        SetOutsideLibraryFolder(file("libs"));
        // A log entry is stored as source, colon, text, for example "VN_CFGV.DLL: freed". The
        // lines given to logged() must have this form and match entirely.
        SetOutsideLibraryLogCapture([this](const std::string& t, const std::string& s) { log.push_back(s + ": " + t); });
        // Each box becomes one string of caption, text and flags, and is answered with OK so that
        // no test waits for an operator.
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t f) {
            boxes.push_back(c + "|" + t + "|" + std::to_string(f));
            return plat::kIdOk;
        });
        // Only this member gets its list and profile here. A test that makes another
        // ConfigurationVerification has to connect it itself.
        check.SetErrorEventList(&errors);
        check.SetProfileLoader(&profile);
    }
    // The log and box functions hold a pointer to this fixture, so they must be removed before it
    // goes away.
    void TearDown() override {
        SetOutsideLibraryLogCapture({});
        SetOutsideLibraryFolder("");
        plat::set_message_box_hook({});
        take_failures();
    }

    void install(const std::string& variant, const std::string& fileName) {
        fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/" + variant + "/" + fileName, file("libs/" + fileName),
                      fs::copy_options::overwrite_existing);
    }
    void install_all() {
        install("cfg_verify", "vn_cfgv.so");
        install("cfg_verify", "vn_opcfg.so");
        install("cfg_verify", "ordmake.so");
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(file(name)) << text; }
    // Writes both ini files whole, so each call starts from known settings and drops keys left by
    // an earlier run. The extra keys land in the verification section behind LoadDLL=Yes. The
    // default serial gives the code ABCD from its characters 5 to 8.
    void settings(const std::string& keys, const std::string& serial = "SN12ABCD999") {
        write("VSLDIAG.INI", "[Configuration Verification]\nLoadDLL=Yes\n" + keys);
        write("factory.ini", "[GENERAL]\nSerialNumber=" + serial + "\n[Vastel Manufacturing]\nTestStation=T01\n");
    }
    void script(const std::string& text) { write("cfg_standin.txt", text); }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::ifstream in(file("cfg_standin_calls.txt"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        fs::remove(file("cfg_standin_calls.txt"));
        return out;
    }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // The default "(none)" makes a deleted key distinguishable from one with any real value used
    // in these tests.
    std::string main_ini(const char* key) {
        char value[64] = {};
        ReadIniString("Configuration Verification", key, "(none)", value, sizeof value, file("VSLDIAG.INI").c_str());
        return value;
    }
    std::string read(const std::string& name) {
        std::ifstream in(file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The list and the profile are declared before the check that points to them, so they are
    // destroyed after it.
    ZVXErrorEventList errors;
    StationProfile profile;
    ConfigurationVerification check;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
};

const std::string kValidCall = "_IsConfigurationValid(SFX," + kAddIn80 + ",1)";

// Being switched off or not installed is no fault: the check passes with library handle 0. The log
// is the same in all three cases, so it does not tell a disabled check from a missing library.
TEST_F(CfgVerify, PassesWhenNotEnabledOrMissing) {
    struct Case {
        const char* name;
        const char* ini;
        bool installed;
    };
    const Case cases[] = {
        {"no setting", "", true},
        {"LoadDLL=No", "[Configuration Verification]\nLoadDLL=No\n", true},
        {"library missing", "[Configuration Verification]\nLoadDLL=yes\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first in each round, or the last case would still find the copy installed by the
        // one before.
        fs::remove(file("libs/vn_cfgv.so"));
        if (c.installed) install("cfg_verify", "vn_cfgv.so");
        write("VSLDIAG.INI", c.ini);
        log.clear();
        EXPECT_EQ(check.Verify(), 1);
        EXPECT_EQ(check.Library(), 0u);
        EXPECT_TRUE(logged("VN_CFGV.DLL: attempting to load"));
        EXPECT_TRUE(logged("VN_CFGV.DLL: unable to load (HINSTANCE=0)"));
        EXPECT_TRUE(calls().empty());
    }
    // A library other users can write is never loaded.
    install("cfg_verify", "vn_cfgv.so");
    // 0757 gives other users write access. Loading is enabled and the file is in place, so the
    // mode is the one thing left that can keep the library from being called.
    fs::permissions(file("libs/vn_cfgv.so"), fs::perms(0757));
    settings("");
    EXPECT_EQ(check.Verify(), 1);
    EXPECT_TRUE(calls().empty());

    // A session's check passes until it has run.
    const FrontEndSession session;
    // The result starts as a pass, so code that reads it before the check has run does not see a
    // failure.
    EXPECT_EQ(session.configurationVerification.Result(), 1);
}

// Fixes the order of one whole check: the library gets the error list first, is asked whether this
// is a built-to-order machine, then for the verdict, and last is told to free its resources.
TEST_F(CfgVerify, VerdictIsAskedOnceAndKept) {
    install_all();
    settings("");
    script("Valid=1\nCto=0\n");
    EXPECT_EQ(check.Verify(), 1);
    EXPECT_NE(check.Library(), 0u);
    EXPECT_STREQ(check.ConfigCode(), "ABCD");
    EXPECT_EQ(calls(), (std::vector<std::string>{"_ConfigVerSetErrorEventList(list)", "_IsCTOConfig()", kValidCall,
                                                 "_FreeConfigVerificationResources()"}));
    EXPECT_EQ(profile.statuses, (std::vector<std::string>{"Cfg Started"}));
    EXPECT_TRUE(logged("VN_CFGV.DLL: successfully loaded"));
    EXPECT_TRUE(logged("VN_CFGV.DLL: freed"));

    // A second run of the program start reuses the verdict, library untouched.
    script("Valid=0\n");
    // The script now says invalid, so a second question to the library would give 0. Getting 1
    // with no recorded call proves the verdict came from the object itself.
    EXPECT_EQ(check.Verify(), 1);
    EXPECT_TRUE(calls().empty());
}

// An invalid verdict is not final: the operator library is asked next, and its answer decides both
// the result and what happens to the files.
TEST_F(CfgVerify, FailedCheckOffersTheOverride) {
    install_all();
    write("ACT_CFG.INI", "[Memory]\nSize=256\n");
    write("ABCD.INI", "[Memory]\nSize=>=512\n");
    // The section name matches TestStation=T01 from factory.ini, so this is the entry that applies
    // to the station.
    write("OVERRIDE.INI", "[T01]\nCopyActCfg=Yes\n");

    // Accepted: the actual configuration becomes the expected one.
    settings("OverideResult=old\n");
    script("Valid=0\nOperator=1\n");
    EXPECT_EQ(check.Verify(), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"_ConfigVerSetErrorEventList(list)", "_IsCTOConfig()", kValidCall,
                                                 "OperatorConfigurationVerification()",
                                                 "_FreeConfigVerificationResources()"}));
    // The expected file asked for at least 512 and now holds the 256 actually found, so the copy
    // replaced the whole file and did not merge it.
    EXPECT_EQ(read("ABCD.INI"), "[Memory]\nSize=256\n");
    EXPECT_EQ(main_ini("OverideResult"), "Accepted");
    EXPECT_TRUE(logged("VN_CFGV.DLL: Override-cc.ini=*" + file("ABCD.INI") + "*, act_cfg.ini=*" +
                       file("ACT_CFG.INI") + "*"));
    EXPECT_TRUE(take_failures().empty());

    // Refused: the result is deleted and the failure queued.
    ConfigurationVerification refused;
    refused.SetProfileLoader(&profile);
    // An old acceptance is put in on purpose. It has to be gone afterwards, or a later reader
    // would take this refused machine for an accepted one.
    settings("OverideResult=Accepted\n");
    script("Valid=0\nOperator=0\n");
    EXPECT_EQ(refused.Verify(), 0);
    EXPECT_EQ(main_ini("OverideResult"), "(none)");
    EXPECT_EQ(take_failures(), (std::vector<Failure>{{90, 1, 70}}));
}

// The key works for one start only: the check deletes it while skipping the override. The operator
// would have said yes, so the result 0 shows the question was not put.
TEST_F(CfgVerify, StopOverideSkipsTheOverrideOnce) {
    install_all();
    settings("StopOveride=Yes\n");
    script("Valid=0\nOperator=1\n");
    EXPECT_EQ(check.Verify(), 0);
    const std::vector<std::string> first = calls();
    EXPECT_EQ(std::count(first.begin(), first.end(), "OperatorConfigurationVerification()"), 0);
    EXPECT_EQ(main_ini("StopOveride"), "(none)");

    // The next program start offers it again.
    ConfigurationVerification next;
    // Script and settings are unchanged except for the key the first check deleted, so its absence
    // alone brings the question back.
    next.SetProfileLoader(&profile);
    EXPECT_EQ(next.Verify(), 1);
    const std::vector<std::string> second = calls();
    EXPECT_EQ(std::count(second.begin(), second.end(), "OperatorConfigurationVerification()"), 1);
}

// If the operator cannot be asked, the failed verdict stands. The script would accept, so a 1 here
// would mean the answer came from somewhere else. The two log lines tell a missing library from
// one without the needed entry point.
TEST_F(CfgVerify, OverrideLibraryMissingOrIncomplete) {
    install("cfg_verify", "vn_cfgv.so");
    settings("");
    script("Valid=0\nOperator=1\n");
    EXPECT_EQ(check.Verify(), 0);
    EXPECT_TRUE(logged("VSLDIAG.EXE: Unable To Load VN_OPCFG.DLL"));

    install("cfg_verify_no_ask", "vn_opcfg.so");
    ConfigurationVerification next;
    next.SetProfileLoader(&profile);
    EXPECT_EQ(next.Verify(), 0);
    EXPECT_TRUE(logged("VSLDIAG.EXE: Unable To Find OprCfgVer"));
}

// The library loads but lacks functions the check needs. All missing names go into one box and the
// log, no verdict is asked, and the result stays at its starting value of 1. The resources are
// still freed, since the library was loaded.
TEST_F(CfgVerify, MissingEntryPointsAreShownAndKeepTheResult) {
    install("cfg_verify_no_cto", "vn_cfgv.so");
    settings("");
    EXPECT_EQ(check.Verify(), 1);
    const std::string text =
        "The following Configuration Verification functions could not be found: _IsConfigurationValid() "
        "_IsCTOConfig() .\n\nYou must reinstall Velmoria.";
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error|" + text + "|" +
                                               std::to_string(plat::kMbOk | plat::kMbIconError)}));
    EXPECT_TRUE(logged("VN_CFGV.DLL: " + text));
    EXPECT_EQ(calls(), (std::vector<std::string>{"_FreeConfigVerificationResources()"}));
    EXPECT_NE(check.Library(), 0u);
}

TEST_F(CfgVerify, BuiltToOrderDecisions) {
    struct Case {
        const char* name;
        const char* keys;      // VSLDIAG.INI [Configuration Verification]
        const char* ctoPass;   // factory.ini [GENERAL] CtoPassConfig
        const char* orderLib;  // variant folder of ORDMAKE.DLL, "" none
        std::vector<std::string> calls;
        uint8_t result;
        std::vector<Failure> failures;
        const char* logLine;
    };
    const std::vector<std::string> list = {"_ConfigVerSetErrorEventList(list)", "_IsCTOConfig()"};
    // Puts the calls that differ between the opening calls and the freeing, which are the same in
    // each case. An empty list therefore means that the verdict was never asked.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> out = list;
        out.insert(out.end(), more.begin(), more.end());
        out.push_back("_FreeConfigVerificationResources()");
        return out;
    };
    // SkipCTOTrans, or CtoPassConfig together with BuildSCF, leads directly to the verdict. With
    // both of the latter set to No and no SCF file, the check fails with code 55. With BuildSCF
    // alone the order tools run first; if their library or entry point is missing this is logged
    // and the verdict is asked all the same.
    const Case cases[] = {
        {"translation skipped", "SkipCTOTrans=YES\n", "No", "cfg_verify", with({kValidCall}), 1, {}, nullptr},
        {"both set", "BuildSCF=Yes\n", "Yes", "cfg_verify", with({kValidCall}), 1, {}, nullptr},
        {"no SCF, BuildSCF off", "BuildSCF=No\n", "No", "cfg_verify", with({}), 0, {{90, 1, 55}}, nullptr},
        {"order tools build it", "BuildSCF=Yes\n", "No", "cfg_verify", with({"ShowCto(ABCD)", kValidCall}), 1, {},
         nullptr},
        {"order library missing", "BuildSCF=Yes\n", "No", "", with({kValidCall}), 1, {},
         "VSLDIAG.EXE: Unable To Load ORDMAKE.DLL"},
        {"ShowCto missing", "BuildSCF=Yes\n", "No", "cfg_verify_no_showcto", with({kValidCall}), 1, {},
         "VSLDIAG.EXE: Unable To Find SHOWCTO"},
    };
    install("cfg_verify", "vn_cfgv.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the copy of the round before, so the case with an empty variant really runs
        // without the order library.
        fs::remove(file("libs/ordmake.so"));
        if (*c.orderLib) install(c.orderLib, "ordmake.so");
        settings(c.keys);
        // Has to come after settings(), which writes a factory.ini of its own without
        // CtoPassConfig and would overwrite this one.
        write("factory.ini", std::string("[GENERAL]\nSerialNumber=SN12ABCD\nCtoPassConfig=") + c.ctoPass + "\n");
        script("Valid=1\nCto=1\n");
        log.clear();
        // One object per case, as a verdict is kept for the life of the object.
        ConfigurationVerification run;
        run.SetProfileLoader(&profile);
        run.SetErrorEventList(&errors);
        EXPECT_EQ(run.Verify(), c.result);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(take_failures(), c.failures);
        if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine));
        }
    }
}

// The order library is not installed, so the translation is done by the program's own parser:
// AB.BAS gives the base, AB.SCF the ordered parts, and AB.INI is the result. The file names come
// from the two characters a short serial has left.
TEST_F(CfgVerify, OrderedFileIsTranslatedForAShortSerial) {
    install("cfg_verify", "vn_cfgv.so");
    settings("", "SN12AB");  // characters 5 to 8 give "AB"
    script("Valid=1\nCto=1\n");
    write("AB.BAS", "[System]\nID=a\nFirmware=b\n[Processor 1]\nID=c\nSpeed=d\n[Memory]\nType=e\nSize=f\n"
                    "[Hard Drive 1]\nSize=g\n");
    write("AB.SCF", "[Memory]\nType=DDR\n");
    EXPECT_EQ(check.Verify(), 1);
    EXPECT_STREQ(check.ConfigCode(), "AB");
    EXPECT_TRUE(logged("VSLDIAG.EXE: CTO Parser = 1."));
    // The base file says Type=e and the order says Type=DDR, so finding DDR in the result shows
    // that the ordered value was carried over.
    EXPECT_NE(read("AB.INI").find("Type=DDR"), std::string::npos);
    const std::vector<std::string> made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), kValidCall), 1);

    // A model missing: the parser fails, the check fails without a verdict.
    fs::remove(file("AB.BAS"));
    ConfigurationVerification next;
    next.SetProfileLoader(&profile);
    log.clear();
    EXPECT_EQ(next.Verify(), 0);
    EXPECT_TRUE(logged("VSLDIAG.EXE: CTO Parser = 0."));
    EXPECT_EQ(take_failures(), (std::vector<Failure>{{90, 1, 52}}));
    const std::vector<std::string> failed = calls();
    EXPECT_EQ(std::count(failed.begin(), failed.end(), kValidCall), 0);
}

// Characters 5 to 8 of the serial become part of file names. "SN12../X" would give "../X", and the
// others bring in slashes, a drive colon or a wildcard. Such a code must end the check before the
// built-to-order question, so only the opening and freeing calls are recorded.
TEST_F(CfgVerify, SerialThatWouldNameAnotherFolderFails) {
    install_all();
    script("Valid=1\nCto=1\n");
    for (const char* serial : {"SN12../X", "SN12a/bc", "SN12C:xx", "SN12a\\bc", "SN12AB*D"}) {
        SCOPED_TRACE(serial);
        settings("", serial);
        ConfigurationVerification run;
        run.SetProfileLoader(&profile);
        run.SetErrorEventList(&errors);
        EXPECT_EQ(run.Verify(), 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"_ConfigVerSetErrorEventList(list)",
                                                     "_FreeConfigVerificationResources()"}));
    }
}

TEST_F(CfgVerify, ActualConfigurationIsKeptUnderTheStationExtension) {
    // Maps drive C: to a folder inside the test's own directory, so the copies land there.
    vsltest::ScopedEnv drive("VSLDIAG_DRIVE_C", file("drives/c"));
    const std::string folder = file("drives/c/WINDOWS");
    fs::create_directories(folder);
    std::ofstream(folder + "/ACT_CFG.INI") << "[Memory]\nSize=1\n";
    EXPECT_TRUE(check.KeepActualConfiguration("T01"));
    // The dot before the extension is optional: ".T02" gives ACT_CFG.T02, just as "T01" gives
    // ACT_CFG.T01.
    EXPECT_TRUE(check.KeepActualConfiguration(".T02"));
    std::ofstream(folder + "/ACT_CFG.INI") << "[Memory]\nSize=2\n";
    EXPECT_FALSE(check.KeepActualConfiguration("T01"));  // an existing copy stays
    std::ifstream kept(folder + "/ACT_CFG.T01");
    std::string first;
    // The first line read is the section header; the second read replaces it with the value line.
    // Size=1 shows that the newer file did not overwrite the copy.
    std::getline(kept, first);
    std::getline(kept, first);
    EXPECT_EQ(first, "Size=1");
    EXPECT_TRUE(fs::exists(folder + "/ACT_CFG.T02"));
    // The station name becomes a file extension, so an empty name and names with a slash,
    // backslash or colon are refused before anything is copied.
    for (const char* station : {"", "../x", "a/b", "a\\b", "C:x"}) EXPECT_FALSE(check.KeepActualConfiguration(station));
    EXPECT_FALSE(fs::exists(file("drives/c/x")));
}

// Several codes share the number 909380, so the number alone does not identify a failure; the code
// passed to the record does. A null action in the table means the text is not compared and must
// merely not be empty.
TEST_F(CfgVerify, FrontEndErrorTableHasTheFailures) {
    struct Case {
        uint16_t code;
        int32_t number;
        const char* description;
        const char* action;
    };
    const Case cases[] = {
        {52, 909380, "Base File Missing", "Look for the Model Base File in C:\\windows"},
        {54, 909380, "Base File Invalid", "Check the Base File for important parts"},
        {55, 909380, "SCF File Not Found", nullptr},
        {65, 909862, "Unable Determine Windows Dir for act_cfg.ini", ""},
        {70, 909380, "Unacceptable Configuration", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ZVXErrorClass record(90, 1, c.code);
        // 0 means the entry was found. The test stops here otherwise, as the fields below would
        // not come from the table.
        ASSERT_EQ(record.LoadFromResource("VSLDIAG.EXE", 100), 0);
        EXPECT_EQ(record.GetErrorNumber(), c.number);
        EXPECT_STREQ(record.GetDescription(), c.description);
        if (c.action) {
            EXPECT_STREQ(record.GetRecommendedAction(), c.action);
        } else {
            EXPECT_STRNE(record.GetRecommendedAction(), "");
        }
    }
}

}  // namespace
