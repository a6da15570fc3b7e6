// The front end's command line and its audit options.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fe_command_line.h"
#include "front_end_session.h"
#include "headless_host.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "startup.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

struct Box {
    std::string text, caption;
    uint32_t flags;
};

// Runs the real parser on made-up arguments and catches its message boxes. The options are kept
// between calls to parse, so a second call adds to the first; a test that needs a clean start
// assigns a new CommandLineOptions.
class CommandLine : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // The function reads answer at the time of the box, so a test can change the reply between
        // two parses.
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption,
                                          uint32_t flags) {
            boxes.push_back({text, caption, flags});
            return answer;
        });
    }
    void TearDown() override { plat::set_message_box_hook(nullptr); }

    // Parses "vsldiag" followed by the arguments.
    bool parse(std::vector<std::string> args) {
        // The program name is put in before the pointers are collected. Inserting later could move
        // the strings and leave the pointers in argv invalid.
        args.insert(args.begin(), "vsldiag");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        return fe::ParseCommandLine(options, static_cast<int32_t>(argv.size()), argv.data(), &title);
    }

    CommandLineOptions options;
    int32_t title = 0;
    int answer = plat::kIdOk;
    std::vector<Box> boxes;
};

// The audit values have a separate "not given" marker because 0 is a real choice for them, as -aq
// and -af0 show. The title is an id, 20292 here and 20293 for the personal edition.
TEST_F(CommandLine, DefaultsWithoutArguments) {
    EXPECT_TRUE(parse({}));
    EXPECT_EQ(title, 20292);
    EXPECT_FALSE(options.reportOnly);
    EXPECT_EQ(options.reportDirectory, "C:\\");
    EXPECT_EQ(options.reportFileName, "VSLDIAG.OUT");
    EXPECT_EQ(options.audit.loops, 1);
    EXPECT_EQ(options.audit.testType, kAuditNotGiven);
    EXPECT_EQ(options.audit.testMode, kAuditNotGiven);
    EXPECT_EQ(options.audit.stopOnFirstError, kAuditNotGiven);
    EXPECT_TRUE(options.mayContinue);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CommandLine, EditionSilentAndHelpSwitches) {
    // Slash and dash are equal as prefixes, and the letters are taken in either case.
    EXPECT_TRUE(parse({"/I", "-s", "-H"}));
    EXPECT_EQ(title, 20293);
    EXPECT_TRUE(options.personalEdition);
    EXPECT_TRUE(options.silent);
    EXPECT_TRUE(options.helpRequested);
    EXPECT_FALSE(options.extendedHelp);

    CommandLineOptions again;
    // Reset to the defaults, or the flags set by the first parse would make the checks below pass
    // or fail for the wrong reason.
    options = again;
    EXPECT_TRUE(parse({"/huh"}));
    EXPECT_TRUE(options.helpRequested);
    EXPECT_TRUE(options.extendedHelp);
    // A switch letter with more after it is not the whole-argument switch,
    // and no other switch takes it.
    EXPECT_FALSE(parse({"-ix", "-silent"}));
    EXPECT_FALSE(options.personalEdition);
    EXPECT_FALSE(options.silent);
    EXPECT_EQ(options.unknownArguments, (std::vector<std::string>{"-ix", "-silent"}));

    options = again;
    EXPECT_TRUE(parse({"--help"}));
    EXPECT_TRUE(options.helpRequested);
    EXPECT_TRUE(options.unknownArguments.empty());
}

// What no switch takes is refused by name; the others are still read.
TEST_F(CommandLine, UnknownArgumentsAreRefused) {
    // The refused arguments are listed as typed and in their order, without the valid ones between
    // them: "-as" is missing from the second list. A single dash has no letter and is refused as
    // well.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> unknown;
    } cases[] = {
        {{"-z"}, {"-z"}},
        {{"-as", "--verbose", "plain", "-x"}, {"--verbose", "plain", "-x"}},
        {{"/Q", "-aq"}, {"/Q"}},
        {{"-"}, {"-"}},
    };
    for (const auto& c : cases) {
        options = CommandLineOptions{};
        EXPECT_FALSE(parse(c.args)) << c.args.front();
        EXPECT_EQ(options.unknownArguments, c.unknown) << c.args.front();
    }
    options = CommandLineOptions{};
    EXPECT_FALSE(parse({"/Q", "-aq"}));
    EXPECT_EQ(options.audit.testType, 0) << "the good ones are still taken";
    options = CommandLineOptions{};
    EXPECT_TRUE(parse({"-s", "-i", "-l", "-g", "-e", "-a", "-h"})) << "every switch, even without its value";
    EXPECT_TRUE(options.unknownArguments.empty());
}

// The file name is split at its last backslash, and "#" becomes the build number, so
// "C:\OUT\#.TXT" gives the folder "C:\OUT\" and the file "2944.TXT".
TEST_F(CommandLine, ReportFileNameAndAuditPathOrder) {
    EXPECT_TRUE(parse({"-fC:\\OUT\\#.TXT"}));
    EXPECT_TRUE(options.reportOnly);
    EXPECT_EQ(options.reportDirectory, "C:\\OUT\\");
    EXPECT_EQ(options.reportFileName, "2944.TXT");

    // The folder has to be there first, because -ap takes none that does not exist. Drive D: is
    // found under drives/d in the test's directory.
    std::filesystem::create_directories(file("drives/d/LOGS"));
    // A report name without a folder takes the audit path known at that moment, so the order of
    // the two options matters. The missing backslash is added to the path.
    EXPECT_TRUE(parse({"-apD:\\LOGS", "-fREPORT.OUT"}));
    EXPECT_EQ(options.auditPath, "D:\\LOGS\\");
    EXPECT_EQ(options.reportDirectory, "D:\\LOGS\\");
    EXPECT_EQ(options.reportFileName, "REPORT.OUT");

    // -f before -ap: the current drive and directory.
    EXPECT_TRUE(parse({"-fREPORT.OUT", "-apD:\\LOGS\\"}));
    // The parse before left "D:\LOGS\" here, so the empty value proves that -f itself set the
    // folder and that the later -ap did not touch it.
    EXPECT_EQ(options.reportDirectory, "");
    EXPECT_EQ(options.auditPath, "D:\\LOGS\\");

    // A bare -f keeps the default file.
    CommandLineOptions fresh;
    options = fresh;
    EXPECT_TRUE(parse({"/F"}));
    EXPECT_TRUE(options.reportOnly);
    EXPECT_EQ(options.reportDirectory, "C:\\");
    EXPECT_EQ(options.reportFileName, "VSLDIAG.OUT");
}

// A refused remote run says why: the list missing, or the name not as
// written.
TEST_F(CommandLine, RemoteModeNeedsTheExactListName) {
    // Comparing rfind(text, 0) with 0 asks whether the message starts with that text. Its end
    // names the working folder, which differs from run to run.
    EXPECT_FALSE(parse({"-rvn_rtest.ini"}));  // no list file yet
    EXPECT_EQ(options.refusal.rfind("-rvn_rtest.ini: the remote test list VN_RTEST.INI is not in the working folder ", 0),
              0u)
        << options.refusal;
    std::ofstream(file("VN_RTEST.INI")) << "[Remote Tests]\nNumberOfTests=1\n1=SMPPORT0, QUICK\n";
    // The list file exists by now, so the upper-case spelling of the switch is the only thing left
    // to refuse.
    EXPECT_FALSE(parse({"-rVN_RTEST.INI"}));
    EXPECT_FALSE(options.remoteMode);
    EXPECT_EQ(options.refusal.rfind("-rVN_RTEST.INI: the remote switch is -rvn_rtest.ini (in lower case)", 0), 0u)
        << options.refusal;
    EXPECT_TRUE(parse({"-rvn_rtest.ini"}));
    EXPECT_TRUE(options.remoteMode);
    // A successful parse must also clear the refusal of the one before, or start-up would still
    // see a reason to stop.
    EXPECT_EQ(options.refusal, "");
    // Only the switch's own prefix asks for a remote run: file names with
    // "-r" or "/r" in them are file names.
    options = CommandLineOptions{};
    EXPECT_TRUE(parse({"-gC:\\x-ray.log", "-e/tmp/run-results/errors.txt", "-fmy-report.out"}));
    EXPECT_FALSE(options.remoteMode);
    EXPECT_EQ(options.logSaveFile, "C:\\x-ray.log");
    EXPECT_EQ(options.errorSaveFile, "/tmp/run-results/errors.txt");
    EXPECT_EQ(options.reportFileName, "my-report.out");
    EXPECT_EQ(options.refusal, "");
}

TEST_F(CommandLine, SaveFilesAreBoundedAndExpanded) {
    // The bare -g and -e at the end must not wipe out the names given before them.
    EXPECT_TRUE(parse({"-gRUN#.LOG", "/eERR#.LOG", "-g", "-e"}));
    EXPECT_EQ(options.logSaveFile, "RUN2944.LOG");
    EXPECT_EQ(options.errorSaveFile, "ERR2944.LOG");

    const std::string longName(600, 'x');
    // The path of 600 characters is cut to kMaxPath and only then looked up, so the folder made
    // here must bear the cut name for -ap to be taken.
    std::filesystem::create_directory(file(longName.substr(0, CommandLineOptions::kMaxPath)));
    EXPECT_TRUE(parse({"-g" + longName, "-e#" + longName, "-ap" + longName}));
    EXPECT_EQ(options.logSaveFile.size(), 254u);
    EXPECT_EQ(options.errorSaveFile.size(), 255u);  // the build number grows it
    EXPECT_EQ(options.errorSaveFile.substr(0, 4), "2944");
    // The added backslash counts in the 255, which leaves 254 characters of the name itself.
    EXPECT_EQ(options.auditPath.size(), 255u);
    EXPECT_EQ(options.auditPath.back(), '\\');
}

// -ap names a folder that is there: none is made, so a mistyped path never
// becomes a folder (at the file system's root, say). A drive's own folder
// is made when first used.
TEST_F(CommandLine, TheAuditPathMustBeAFolderThatIsThere) {
    std::filesystem::create_directories(file("logs"));
    std::ofstream(file("plain.txt")) << "a file";
    // The second field is both the expected reason and the switch between the outcomes: an empty
    // string means the path must be taken. The accepted ones cover a relative folder, a trailing
    // slash, bare drives and the root.
    const struct {
        std::string arg;
        const char* why;  // "" when taken
    } cases[] = {
        {"-aplogs", ""},
        {"-ap" + file("logs") + "/", ""},
        {"-apC:\\", ""},
        {"-apE:", ""},
        {"-ap\\", ""},
        {"-ap/vsldiag-no-such-folder", "no such folder /vsldiag-no-such-folder"},
        {"-apC:\\LOGS", "no such folder "},
        {"-ap\\LOGS", "no such folder "},
        {"-applain.txt", " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        options = CommandLineOptions{};
        EXPECT_EQ(parse({c.arg, "-as"}), !*c.why);
        if (!*c.why) {
            EXPECT_TRUE(options.badValues.empty());
            continue;
        }
        ASSERT_EQ(options.badValues.size(), 1u);
        // The message has to open with the argument as the user typed it, so that the one at fault
        // can be found among several.
        EXPECT_EQ(options.badValues[0].rfind(c.arg + ": ", 0), 0u) << options.badValues[0];
        EXPECT_NE(options.badValues[0].find(c.why), std::string::npos) << options.badValues[0];
    }
    // Looks for the side effect: refusing a path must not have created the folder on the way.
    EXPECT_FALSE(std::filesystem::exists("/vsldiag-no-such-folder"));
    EXPECT_FALSE(std::filesystem::exists(file("drives/c/LOGS")));
}

TEST_F(CommandLine, LanguageCodes) {
    const struct {
        const char* arg;
        uint16_t id;
    } cases[] = {{"-lus", 0x409}, {"-lEN", 0x409}, {"/lgr", 0x407}, {"-lfr", 0x40C}, {"-lit", 0x410},
                 {"-lla", 0x40A}, {"-lse", 0x41D}, {"-ldk", 0x406}, {"-lfi", 0x40B}, {"-lnl", 0x413},
                 {"-lno", 0x414}, {"-lbr", 0x416}, {"-lJP", 0x411}};
    for (const auto& c : cases) {
        // Set back to 0 each time; two neighbouring cases share 0x409, and a code that was not
        // recognized would otherwise pass with the value left by the one before.
        options.languageId = 0;
        EXPECT_TRUE(parse({c.arg}));
        EXPECT_EQ(options.languageId, c.id) << c.arg;
    }
    // An unknown code keeps what was there, and start-up refuses it; "-l"
    // alone leaves the language to the system.
    EXPECT_FALSE(parse({"-lfr", "-lxx", "-l"}));
    EXPECT_EQ(options.languageId, 0x40C);
    ASSERT_EQ(options.badValues.size(), 1u);
    EXPECT_EQ(options.badValues[0].rfind("-lxx: no such language code", 0), 0u);
}

// Without a code the language is the system's locale, also when the registry
// holds none; what is saved for the modules is never 0.
TEST_F(CommandLine, LanguageWithoutACodeIsTheSystemsAndIsSaved) {
    // LC_ALL takes precedence over LANG, so it is emptied to let the German locale in LANG decide.
    vsltest::ScopedEnv lc_all("LC_ALL", "");
    vsltest::ScopedEnv lang("LANG", "de_DE.UTF-8");
    FrontEndSettings settings;
    for (bool locale_stored : {true, false}) {
        plat::reg_reset();
        // In the second round the stored locale is removed, so the language has to come from the
        // environment. Both rounds must end with the same language and help file.
        if (!locale_stored) {
            plat::HKey key = 0;
            ASSERT_EQ(plat::reg_open_key(plat::kHkeyUsers, ".Default\\Control Panel\\International", &key), 0u);
            ASSERT_EQ(plat::reg_delete_value(key, "Locale"), 0u);
            plat::reg_close_key(key);
        }
        // 0 stands for no language chosen. The first round fills it in, so without this line the
        // second would start with 0x407 already set.
        settings.options.languageId = 0;
        EXPECT_EQ(SetupLanguageAndHelp(settings), 2) << locale_stored;
        EXPECT_EQ(settings.options.languageId, 0x407) << locale_stored;
        EXPECT_EQ(settings.helpFileName, "vsldggr.hlp") << locale_stored;
        char saved[16] = {};
        ASSERT_TRUE(GetRegistryStringEx(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", "Language", saved,
                                        sizeof saved));
        // The language is saved in hexadecimal without a prefix: "407" stands for 0x407, which is
        // 1031 in decimal.
        EXPECT_STREQ(saved, "407") << locale_stored;
    }
    // The resource language and the registry belong to the whole process and would carry over into
    // later tests.
    SetResourceLanguage(0);
    plat::reg_reset();
}

// The three parses work on the same options, so a later switch replaces an earlier one: the test
// type goes from 0 by -aq to 1 by -al and 2 by -ac. Of the negative loop counts only -1 has a
// meaning, running until stopped.
TEST_F(CommandLine, AuditOptions) {
    EXPECT_TRUE(parse({"-as", "-AX", "/aa", "-aq", "-ai", "-an7", "-af1"}));
    EXPECT_TRUE(options.audit.startOnLoad);
    EXPECT_TRUE(options.audit.exitWhenDone);
    EXPECT_TRUE(options.audit.selectAll);
    EXPECT_EQ(options.audit.testType, 0);
    EXPECT_EQ(options.audit.testMode, 1);
    EXPECT_EQ(options.audit.loops, 7);
    EXPECT_EQ(options.audit.stopOnFirstError, 1);
    EXPECT_TRUE(parse({"-al", "-au", "-af0", "-an9999"}));
    EXPECT_EQ(options.audit.testType, 1);
    EXPECT_EQ(options.audit.testMode, 0);
    EXPECT_EQ(options.audit.stopOnFirstError, 0);
    EXPECT_EQ(options.audit.loops, 9999);
    EXPECT_TRUE(parse({"-ac", "-an-1"}));
    EXPECT_EQ(options.audit.testType, 2);
    EXPECT_EQ(options.audit.loops, kLoopsUntilStopped);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(options.badValues.empty());
}

// A remote list that cannot name a test is refused with what is wrong.
TEST_F(CommandLine, RemoteListsWithoutSectionOrCountAreRefused) {
    // Each case breaks one thing, in the order in which the list is examined: no section at all, a
    // section without a count, then a count that is negative, zero or a word. The explicit length
    // in the binary case keeps the bytes behind the zero byte, which a plain C string would lose.
    const struct {
        std::string content;
        const char* why;
    } cases[] = {
        {"[TestOrder]\nNumberOfTests=1\n1=SMPPORT0, QUICK\n", "no [Remote Tests] section"},
        {"", "no [Remote Tests] section"},
        {std::string("\x7f\x01\xfe[\0garbage\n\xff\xfe", 14), "no [Remote Tests] section"},
        {"[Remote Tests]\n1=SMPPORT0, QUICK\n", "[Remote Tests] has no NumberOfTests"},
        {"[Remote Tests]\nNumberOfTests=-5\n1=SMPPORT0, QUICK\n", "[Remote Tests] NumberOfTests=-5: not a number"},
        {"[Remote Tests]\nNumberOfTests=0\n", "[Remote Tests] NumberOfTests=0: not a number"},
        {"[Remote Tests]\nNumberOfTests=two\n", "[Remote Tests] NumberOfTests=two: not a number"},
    };
    for (const auto& c : cases) {
        // Binary mode writes the bytes unchanged, and truncation removes the list of the case
        // before.
        std::ofstream(file("VN_RTEST.INI"), std::ios::binary | std::ios::trunc) << c.content;
        options = CommandLineOptions{};
        EXPECT_FALSE(parse({"-rvn_rtest.ini"})) << c.why;
        // A refused list must leave remote mode off, or the program would start a run with no test
        // to take.
        EXPECT_FALSE(options.remoteMode) << c.why;
        EXPECT_NE(options.refusal.find("VN_RTEST.INI: " + std::string(c.why)), std::string::npos) << options.refusal;
    }
    // The counterpart that must pass: section and key are found whatever their case, and a blank
    // before the number is accepted.
    std::ofstream(file("VN_RTEST.INI"), std::ios::trunc) << "[remote tests]\nnumberoftests= 40\n1=SMPPORT0, QUICK\n";
    EXPECT_TRUE(parse({"-rvn_rtest.ini"})) << options.refusal;
}

// A value an option cannot take is refused, never read as some number; the
// option keeps what it had.
TEST_F(CommandLine, BadAuditValuesAreRefused) {
    // Covers both ends of the range, a number too large for 32 bits, trailing letters, a sign
    // without digits and no value at all. Reading just the leading digits would wrongly turn "7x"
    // into 7 loops.
    const struct {
        const char* arg;
        const char* why;
    } cases[] = {
        {"-an0", "the number of loops is 1 to 9999"},  {"-an10000", "the number of loops"},
        {"-an99999999999", "the number of loops"},     {"-an-2", "the number of loops"},
        {"-anfoo", "the number of loops"},             {"-an7x", "the number of loops"},
        {"-an+", "the number of loops"},               {"-an", "needs a number of loops"},
        {"-af2", "takes 0 (go on after an error) or 1"}, {"-af-1", "takes 0"},
        {"-afyes", "takes 0"},                         {"-af", "needs 0 or 1"},
    };
    for (const auto& c : cases) {
        options = CommandLineOptions{};
        EXPECT_FALSE(parse({c.arg})) << c.arg;
        ASSERT_EQ(options.badValues.size(), 1u) << c.arg;
        // The expected text is only the start of the message, so some cases give it shortened.
        EXPECT_EQ(options.badValues[0].rfind(std::string(c.arg) + ": " + c.why, 0), 0u) << options.badValues[0];
        // Neither field may have changed, whichever of the two options was wrong.
        EXPECT_EQ(options.audit.loops, 1) << c.arg;
        EXPECT_EQ(options.audit.stopOnFirstError, kAuditNotGiven) << c.arg;
    }
}

// Each wrong option is kept for start-up's one refusal, never told in a box
// of its own as well.
TEST_F(CommandLine, WrongAuditOptionsAreToldAndParsingGoesOn) {
    // Three kinds of mistake are kept apart: -azz is no known option, -an and -af lack a value
    // they need, and a bare -a or -ap is passed over without a word. The -as at the end shows that
    // the rest is still read.
    EXPECT_FALSE(parse({"-an", "-af", "-azz", "-a", "-ap", "-as"}));
    EXPECT_EQ(options.unknownArguments, std::vector<std::string>{"-azz"});
    EXPECT_EQ(options.badValues, (std::vector<std::string>{"-an: needs a number of loops", "-af: needs 0 or 1"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(options.audit.loops, 1);
    EXPECT_EQ(options.audit.stopOnFirstError, kAuditNotGiven);
    EXPECT_TRUE(options.auditPath.empty());
    EXPECT_TRUE(options.audit.startOnLoad);
}

TEST_F(CommandLine, ContinueWarningNeedsYes) {
    // The answer must be in place before the parse, since the box appears while -p is being read.
    answer = plat::kIdNo;
    // Parsing succeeds even when the user says no. The refusal is found in mayContinue alone, so a
    // caller has to look at both.
    EXPECT_TRUE(parse({"-p"}));
    EXPECT_FALSE(options.mayContinue);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("WARNING: Sarvello should be run", 0), 0u);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].flags, plat::kMbYesNo | plat::kMbIconQuestion);

    options = CommandLineOptions{};
    answer = plat::kIdYes;
    EXPECT_TRUE(parse({"/P"}));
    EXPECT_TRUE(options.mayContinue);
}

TEST_F(CommandLine, ProgramFolderBecomesTheCurrentDirectory) {
    std::filesystem::create_directories(file("drives/c/VSL"));
    const char* argv[] = {"C:\\VSL\\VSLDIAG.EXE"};
    // Calls the parser directly because parse() puts in a program name without a folder. The
    // folder must exist beforehand, as it becomes the current directory.
    EXPECT_TRUE(fe::ParseCommandLine(options, 1, argv, &title));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), file("drives/c/VSL")));
}

// One option a line: every switch, the remote list and every audit option.
TEST_F(CommandLine, HelpTextNamesEveryOptionOnALineOfItsOwn) {
    const std::string help = fe::CommandLineHelpText();
    EXPECT_EQ(help.rfind("Command Line switches\n", 0), 0u);
    // The leading line break makes sure an option starts its line; where the pattern also ends in
    // one, the whole line is fixed. The others check just the switch and its tabs, which leaves
    // their wording free to change.
    for (const char* line : {"\n-s\t\tSilent Mode\n", "\n-f<filename>\tOnly create Inspect listing to file\n",
                             "\n-e<filename>\tSave error log file\n", "\n-rvn_rtest.ini\t", "\n-h, -?, --help\t",
                             "\n-as\t\tStart Testing on Load\n", "\n-ax\t\t", "\n-aa\t\t", "\n-aq\t\t", "\n-al\t\t",
                             "\n-ac\t\t", "\n-ai\t\t", "\n-au\t\t", "\n-ap<path>\t", "\n-anX\t\t", "\n-af1\t\t",
                             "\n-af0\t\t"})
        EXPECT_NE(help.find(line), std::string::npos) << line;

    // The box must show the same text that the function returns, so the help cannot differ between
    // the two ways of asking for it.
    fe::ShowCommandLineHelp(options);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, help);
    EXPECT_EQ(boxes[0].caption, "Vsldiag Command Line Help");
}

// Start-up hands its session to the host for the program's life and takes
// it back at the end, so nothing that outlives the program holds it.
TEST_F(CommandLine, TheHostHoldsTheSessionOnlyWhileTheProgramRuns) {
    // Looks at the session from inside the program: ShowText is called while start-up is still
    // running, the only time a session should be there. It must point back to this host and
    // already hold the parsed help switch.
    struct HelpHost : HeadlessHost {
        explicit HelpHost(std::FILE* out) : HeadlessHost(out) {}
        void ShowText(const std::string&, const std::string&) override {
            const FrontEndSession* session = Session();
            helpInSession = session && session->host == this && session->settings.options.helpRequested;
        }
        bool helpInSession = false;
    };
    // Keeps the program's lock in the test's own folder, so another running instance cannot get in
    // the way.
    vsltest::ScopedEnv locks("VSLDIAG_LOCK_DIR", file(""));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HelpHost host(out);
    const char* argv[] = {"vsldiag", "-h"};
    // With -h the program shows its help through the host and returns, so the test can go on to
    // check what is left behind.
    OwlMain(2, argv, host);
    EXPECT_TRUE(host.helpInSession);
    EXPECT_EQ(host.Session(), nullptr);
    std::fclose(out);
}

// The second "#" stays as it is, and text without one, or empty text, comes back unchanged.
TEST(ExpandBuildNumber, ReplacesOnlyTheFirstHash) {
    EXPECT_EQ(fe::ExpandBuildNumber("a#b#"), "a2944b#");
    EXPECT_EQ(fe::ExpandBuildNumber("plain"), "plain");
    EXPECT_EQ(fe::ExpandBuildNumber(""), "");
}

}  // namespace
