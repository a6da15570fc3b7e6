/*
 * Exercises the saved settings kept in INI files: reading with built-in defaults, saving, the
 * separate files for each family of items, remote files in the working directory and the plain
 * profile calls. Most tests write an INI file or save an item, read it back through the exported
 * functions, and check that a failed read leaves the caller's buffer as it was. Remote items
 * depend on a working directory that must be saved and then loaded before use. The last test runs
 * three threads on a manual clock to drive the profile lock into its timeout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "../internal.h"
#include "../reset_hooks.h"
#include "platform/clock.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

class SavedItemsTest : public vsltest::IsolatedTest {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(file(name)) << text; }
    // A file that cannot be opened reads as an empty string, so a search for text in it fails and
    // no separate existence check is needed.
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Saving the item alone is not relied on: load_working_directory has to follow, so that the
    // remote calls work with the new directory.
    void set_working_directory(const std::string& dir) {
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir.c_str()));
        zvx::load_working_directory();
    }
    size_t files_under_dir() {
        size_t n = 0;
        // is_regular_file adds 1 or 0, so directories do not count.
        for (auto& e : fs::recursive_directory_iterator(dir())) n += e.is_regular_file();
        return n;
    }
};

TEST_F(SavedItemsTest, WithoutIniTheDefaultsAnswer) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Section and key ignore case but must match in full: "LoadDL" and "LoadDLL" are two items
    // with opposite defaults. An item whose default is empty still counts as found and overwrites
    // the buffer.
    for (const Case c : {Case{"Diagnostics", "NumberOfThreads", "4"}, Case{"diagnostics", "numberofthreads", "4"},
                         Case{"Memory", "LoadDL", "Yes"}, Case{"Memory", "LoadDLL", "No"},
                         Case{"Audio", "UserLevel", "EndUser"}, Case{"Test Profiler", "CheckCMOSPreviousTestStatus", "No"},
                         Case{"Diagnostics", "MessageFileDirectory", ""}}) {
        char buf[64] = "untouched";
        EXPECT_TRUE(GetSavedZVXItemEx(c.section, c.key, buf, sizeof(buf))) << c.section << "/" << c.key;
        EXPECT_STREQ(buf, c.value) << c.section << "/" << c.key;
    }
    // A row bound to a section answers only there.
    for (const char* key : {"Foo", "NumberOfThreads"}) {
        char buf[64] = "untouched";
        // "Foo" is asked for in a section that exists but lacks it, "NumberOfThreads" in a section
        // it does not belong to. Neither may touch the buffer.
        EXPECT_FALSE(GetSavedZVXItemEx(key[0] == 'F' ? "Diagnostics" : "Memory", key, buf, sizeof(buf)));
        EXPECT_STREQ(buf, "untouched");
    }
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(file("VSLDIAG.INI")));
}

TEST_F(SavedItemsTest, FileValuesWinAndEmptyOnesCountAsAbsent) {
    // Malformed lines sit between good ones to show that they do not end the parsing.
    // "NumberOfThreads=" and "ShortCircuitId" without an equals sign both fall through to their
    // defaults, 4 and No.
    write("VSLDIAG.INI",
          "[Diagnostics]\nNumberOfThreads=\nPromptOnLoad=Yes\nbroken line\n=orphan\nShortCircuitId\n"
          "[X]\nFoo=\nBar=  spaced  \n");
    char buf[32];
    ASSERT_TRUE(GetSavedZVXItemEx("Diagnostics", "NumberOfThreads", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "4");
    ASSERT_TRUE(GetSavedZVXItemEx("Diagnostics", "PromptOnLoad", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "Yes");
    ASSERT_TRUE(GetSavedZVXItemEx("Diagnostics", "ShortCircuitId", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "No");
    std::strcpy(buf, "keep");
    // This key is empty in the file and has no default behind it, so the read fails outright.
    EXPECT_FALSE(GetSavedZVXItemEx("X", "Foo", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "keep");
    ASSERT_TRUE(GetSavedZVXItemEx("X", "Bar", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "spaced");
}

TEST_F(SavedItemsTest, YesIsReadOnlyAsTheWordAndNeverForTheLogSwitch) {
    struct Case {
        const char* value;
        bool yes;
    };
    for (const Case c : {Case{"YES", true}, Case{"yes", true}, Case{"Yes", true}, Case{"Y", false}, Case{"1", false},
                         Case{"Yes please", false}, Case{"", false}}) {
        // Both keys get the same value on each pass, so only the key's name can explain why
        // CreateLogFile is never reported as set.
        write("VSLDIAG.INI", std::string("[Diagnostics]\nFactoryPrompts=") + c.value + "\nCreateLogFile=" + c.value + "\n");
        EXPECT_EQ(IsZVXItemSetToYes("Diagnostics", "FactoryPrompts"), c.yes) << c.value;
        EXPECT_FALSE(IsZVXItemSetToYes("Diagnostics", "CreateLogFile")) << c.value;
        EXPECT_FALSE(IsZVXItemSetToYes("diagnostics", "CREATELOGFILE")) << c.value;
    }
    EXPECT_FALSE(IsZVXItemSetToYes("Diagnostics", nullptr));
    EXPECT_FALSE(IsZVXItemSetToYes(nullptr, "FactoryPrompts"));
}

TEST_F(SavedItemsTest, ValuesLongerThanTheBufferArriveCutAndTerminated) {
    write("VSLDIAG.INI", "[Video]\nUserLevel=FactoryLine\n");
    struct Case {
        const char* section;
        uint32_t length;
        const char* expected;
    };
    // The length includes the terminator: "EndUser" has 7 characters and fits in 8, while 3 leaves
    // "En" and 1 leaves an empty string. Audio is answered by a default and Video by the file, so
    // both sources go through the cut.
    for (const Case c : {Case{"Audio", 3, "En"}, Case{"Audio", 1, ""}, Case{"Audio", 8, "EndUser"},
                         Case{"Video", 5, "Fact"}, Case{"Video", 12, "FactoryLine"}}) {
        char buf[16];
        std::memset(buf, '#', sizeof(buf));
        ASSERT_TRUE(GetSavedZVXItemEx(c.section, "UserLevel", buf, c.length)) << c.section << c.length;
        EXPECT_STREQ(buf, c.expected);
        for (size_t i = c.length; i < sizeof(buf); ++i) EXPECT_EQ(buf[i], '#') << "byte " << i << " written";
    }
    char buf[4] = "abc";
    // Length 0 has no room for a terminator, so the call fails and writes nothing, unlike length
    // 1, which succeeds with an empty string.
    EXPECT_FALSE(GetSavedZVXItemEx("Audio", "UserLevel", buf, 0));
    EXPECT_STREQ(buf, "abc");
    // A cut never leaves half a UTF-8 character behind; bytes that are not
    // UTF-8 (an old code-page text) are cut at the length as they stand.
    struct CutCase {
        const char* value;
        uint32_t length;
        const char* expected;
    };
    // With length 4 there is room for three bytes, so "Gr" loses the lone first byte of the next
    // character; length 5 lets that character in whole. A four-byte character in the same space
    // leaves nothing at all. The 0xA9 bytes have no lead byte before them, so there is no
    // character to protect and all three stay.
    for (const CutCase c : {CutCase{"Gr\xC3\xB6\xC3\x9F" "e", 4, "Gr"}, CutCase{"Gr\xC3\xB6\xC3\x9F" "e", 5, "Gr\xC3\xB6"},
                            CutCase{"a\xE2\x82\xAC", 3, "a"}, CutCase{"\xF0\x9F\x98\x80x", 4, ""},
                            CutCase{"\xA9\xA9\xA9\xA9\xA9", 4, "\xA9\xA9\xA9"}, CutCase{"a\xA9\xA9\xA9\xA9", 4, "a\xA9\xA9"}}) {
        write("VSLDIAG.INI", std::string("[Video]\nName=") + c.value + "\n");
        char cut[8];
        ASSERT_TRUE(GetSavedZVXItemEx("Video", "Name", cut, c.length)) << c.value;
        EXPECT_STREQ(cut, c.expected) << c.value << " in " << c.length;
    }
}

TEST_F(SavedItemsTest, EachFamilyKeepsToItsOwnFile) {
    // The same key goes to all three families, each under a section of its own, so a read from the
    // wrong file would find no such section.
    ASSERT_TRUE(SaveZVXItemEx("Main", "K", "main"));
    ASSERT_TRUE(SaveFactoryItem("Fact", "K", "factory"));
    ASSERT_TRUE(SaveCfgVerificationItemEx("Cfg", "K", "cfg"));
    char buf[32];
    ASSERT_TRUE(GetSavedZVXItemEx("Main", "K", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "main");
    ASSERT_TRUE(GetSavedFactoryItem("Fact", "K", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "factory");
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Cfg", "K", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "cfg");
    EXPECT_FALSE(GetSavedFactoryItem("Main", "K", buf, sizeof(buf)));
    EXPECT_FALSE(GetSavedCfgVerificationItemEx("Fact", "K", buf, sizeof(buf)));

    EXPECT_NE(read(file("factory.ini")).find("factory"), std::string::npos);
    EXPECT_NE(read(file("ACT_CFG.INI")).find("cfg"), std::string::npos);

    // The section was saved as "Cfg", so the lookup ignores case.
    EXPECT_TRUE(DoesCfgVerificationSectionExist("cfg"));
    EXPECT_FALSE(DoesCfgVerificationSectionExist("Nope"));
    // Writing replaces the whole file, so "Cfg" is gone from here on. A section header with no
    // entries under it counts as not existing.
    write("ACT_CFG.INI", "[Empty]\n[Full]\nA=1\n");
    EXPECT_FALSE(DoesCfgVerificationSectionExist("Empty"));
    EXPECT_TRUE(DoesCfgVerificationSectionExist("Full"));
}

TEST_F(SavedItemsTest, RemoteItemsLiveInTheWorkingDirectory) {
    std::string run = file("run");
    fs::create_directories(run);
    set_working_directory(run);
    ASSERT_TRUE(SaveRemoteItem("Remote", "Count", "7", "VN_REM.INI"));
    EXPECT_NE(read(run + "/VN_REM.INI").find("Count=7"), std::string::npos);
    char buf[16];
    // The name differs in case from the one saved, so the file must be found without regard to
    // case even where the file system tells them apart.
    ASSERT_TRUE(GetSavedRemoteItem("Remote", "Count", buf, sizeof(buf), "vn_rem.ini"));
    EXPECT_STREQ(buf, "7");
    EXPECT_FALSE(GetSavedRemoteItem("Remote", "Missing", buf, sizeof(buf), "VN_REM.INI"));
}

TEST_F(SavedItemsTest, EmptyWorkingDirectoryMeansTheDriveCRoot) {
    set_working_directory("");
    ASSERT_TRUE(SaveRemoteItem("Remote", "Count", "3", "VN_REM.INI"));
    // Drive C is mapped to drives/c under the test's own directory, which is where the root ends
    // up.
    EXPECT_NE(read(file("drives/c/VN_REM.INI")).find("Count=3"), std::string::npos);
    char buf[16];
    ASSERT_TRUE(GetSavedRemoteItem("Remote", "Count", buf, sizeof(buf), "VN_REM.INI"));
    EXPECT_STREQ(buf, "3");
}

TEST_F(SavedItemsTest, RemoteNamesThatCouldLeaveTheFolderAreRefused) {
    std::string run = file("run");
    fs::create_directories(run);
    set_working_directory(run);
    size_t before = files_under_dir();
    // Any ".." is refused, even inside a plain name such as a..b.ini, and so are both separators,
    // a drive colon, "." and null. The cast is needed because a bare nullptr would not let the
    // list deduce one element type.
    for (const char* name : {"..", "..\\VSLDIAG.INI", "../x.ini", "a..b.ini", "sub\\x.ini", "sub/x.ini", "C:x.ini",
                             "C:\\x.ini", "", ".", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(SaveRemoteItem("S", "K", "V", name)) << (name ? name : "(null)");
        char buf[8] = "keep";
        EXPECT_FALSE(GetSavedRemoteItem("S", "K", buf, sizeof(buf), name));
        EXPECT_STREQ(buf, "keep");
    }
    // The count covers the whole test directory, so a file created beside or above the working
    // directory would show up too.
    EXPECT_EQ(files_under_dir(), before);
}

TEST_F(SavedItemsTest, RemotePathThatWouldBeCutIsRefused) {
    // working directory + '\' + name: 255 characters fit, 256 do not.
    std::string dir = file("");
    dir.pop_back();
    std::string name = "R.INI";
    // The two subtracted characters are the separators before the padding and before the name.
    // With the five of "R.INI" the directory comes to 249 characters, and 249 + 1 + 5 is 255.
    std::string fit = dir + "/" + std::string(255 - dir.size() - 2 - name.size(), 'd');
    fs::create_directories(fit);
    set_working_directory(fit);
    EXPECT_TRUE(SaveRemoteItem("S", "K", "V", name.c_str()));
    set_working_directory(fit + "d");
    // The longer directory is really created, so a missing folder cannot be what makes the save
    // fail; only the 256th character can.
    fs::create_directories(fit + "d");
    EXPECT_FALSE(SaveRemoteItem("S", "K", "V", name.c_str()));
    EXPECT_FALSE(fs::exists(fit + "d/" + name));
}

TEST_F(SavedItemsTest, PlainProfileCallsAndTheirExportedAliases) {
    ASSERT_TRUE(WriteIniString("Sec", "Key", "value", "plain.ini"));
    ASSERT_TRUE(WriteIniString("Sec", "Num", "-12", "plain.ini"));
    char buf[32];
    EXPECT_TRUE(ReadIniString("Sec", "Key", "dflt", buf, sizeof(buf), "plain.ini"));
    EXPECT_STREQ(buf, "value");
    EXPECT_TRUE(ReadIniString("Sec", "Absent", "dflt", buf, sizeof(buf), "plain.ini"));
    EXPECT_STREQ(buf, "dflt");
    EXPECT_FALSE(ReadIniString("Sec", "Absent", "", buf, sizeof(buf), "plain.ini"));
    EXPECT_EQ(GetSavedInt("Sec", "Num", 5, "plain.ini"), -12);
    // Text that is not a number gives the caller's default, just as a missing key would.
    EXPECT_EQ(GetSavedInt("Sec", "Key", 5, "plain.ini"), 5);

    char section[64];
    uint32_t n = ReadIniSection("Sec", section, sizeof(section), "plain.ini");
    // The returned length includes the NUL after each entry: 9 + 1 for the first and 7 + 1 for the
    // second make 18. The length is passed explicitly because std::string would otherwise stop at
    // the first NUL.
    EXPECT_EQ(std::string(section, n), std::string("Key=value\0Num=-12\0", 18));
    // The literal's own terminator follows the written one, which gives the empty entry that ends
    // the list.
    ASSERT_TRUE(WriteIniSection("Other", "A=1\0B=2\0", "plain.ini"));
    n = ReadIniSectionNames(section, sizeof(section), "plain.ini");
    EXPECT_EQ(std::string(section, n), std::string("Sec\0Other\0", 10));

    // Bound by name as the SCSI library binds them.
    using ReadFn = bool (*)(const char*, const char*, const char*, char*, uint32_t, const char*);
    using WriteFn = bool (*)(const char*, const char*, const char*, const char*);
    plat::Instance util = plat::module_load("zvx_util.dll");
    ASSERT_NE(util, 0u) << plat::module_error();
    // The cast is unchecked, so ReadFn and WriteFn must match the exported functions exactly; a
    // changed parameter there would not fail to compile here.
    auto read_alias = reinterpret_cast<ReadFn>(plat::module_symbol(util, "_ReadIniString"));
    auto write_alias = reinterpret_cast<WriteFn>(plat::module_symbol(util, "_WriteIniString"));
    ASSERT_NE(read_alias, nullptr);
    ASSERT_NE(write_alias, nullptr);
    EXPECT_TRUE(write_alias("Sec", "Alias", "yes", "plain.ini"));
    EXPECT_TRUE(read_alias("Sec", "Alias", "", buf, sizeof(buf), "plain.ini"));
    EXPECT_STREQ(buf, "yes");
    // The aliases point into the module and must not be called after this.
    EXPECT_TRUE(plat::module_free(util));
}

TEST_F(SavedItemsTest, TraceSwitchNeedsAuditorOrDeveloperAsWritten) {
    write("VSLDIAG.INI", "[ZVX_UTIL]\nUserLevel=EndUser Developer\n");
    // This first call fixes the answer, so the file has to be written before it. The second file
    // lacks the word, yet the result stays true.
    EXPECT_TRUE(zvx::IsUtilityTraceEnabled());
    write("VSLDIAG.INI", "[ZVX_UTIL]\nUserLevel=EndUser\n");
    EXPECT_TRUE(zvx::IsUtilityTraceEnabled());  // read once per process
}

// A holder that keeps the lock past 180 seconds lets the next caller run
// unlocked once its wait has timed out.
TEST_F(SavedItemsTest, ProfileLockHeldTooLongLetsTheCallerProceedUnlocked) {
    // The manual clock makes 180 seconds pass in a moment of real time. It goes in before the lock
    // is created afresh.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    zvx::reset_profile_lock_for_test();
    zvx::create_profile_lock();
    write("VSLDIAG.INI", "[Diagnostics]\nNumberOfThreads=9\n");

    // One promise tells the main thread that the lock is really taken; the other keeps the holder
    // inside its scope until the read has finished. Without the first, the read could get the lock
    // itself and never wait.
    std::promise<void> holding;
    std::promise<void> let_go;
    std::thread holder([&] {
        zvx::ProfileLock lock;
        EXPECT_TRUE(lock.held());
        holding.set_value();
        let_go.get_future().wait();
    });
    holding.get_future().wait();

    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            // Each step adds 1000 ticks, so about 180 steps bring the waiting caller to its
            // timeout.
            clock->advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint64_t start = clock->ticks();
    char buf[8] = "";
    EXPECT_TRUE(GetSavedZVXItemEx("Diagnostics", "NumberOfThreads", buf, sizeof(buf)));
    uint64_t waited = clock->ticks() - start;
    // The ticker loops until this is set, so it must come before the join.
    done = true;
    ticker.join();
    EXPECT_STREQ(buf, "9");
    // The read succeeds in either case; the elapsed ticks are what prove that it waited for the
    // full timeout first.
    EXPECT_GE(waited, 180000u);

    let_go.set_value();
    holder.join();
    // The caller that went ahead without the lock must not have released or damaged it: once the
    // holder is gone, it can be taken normally.
    zvx::ProfileLock free_again;
    EXPECT_TRUE(free_again.held());
    // The clock is shared by the whole process, so it is taken out only after both threads have
    // been joined.
    plat::set_clock(nullptr);
}

}  // namespace
