// The module table: which files load, the requests each module gets and in
// what order, the failure report and the release-stamp check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module_table.h"
#include "process_hooks.h"
#include "platform/debug.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

namespace fs = std::filesystem;

// One message box as the hook in SetUp saw it. Boxes are kept in the order shown, so a test can
// check their number as well as their text, and an empty list proves that nothing was shown.
struct ModuleBox {
    std::string text, caption;
    uint32_t flags;
};

// Two folders play different parts here. mods_ is the module folder, where the files named by the
// table's rows are looked up, while dir() is where extra modules are found. A file put in the
// wrong one tests the other path. The table, the module folder and the message box hook are shared
// by the whole process, so SetUp and TearDown both put them in order.
class ModuleTableTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        // Read before SetModuleFolder replaces it: bin_ must keep the original folder, because two
        // tests find the process-hook library by starting from its parent.
        bin_ = ModuleFolder();
        mods_ = dir() + "/mods";
        fs::create_directory(mods_);
        // Sets the mode whatever the umask is, since a folder that others can write to is refused
        // and the tests would then load nothing.
        chmod(mods_.c_str(), 0700);
        ResetModuleTable();
        SetModuleFolder(mods_);
        // The hook reads answer_ when a box is shown, not when it is installed, so a test can
        // change the answer after SetUp.
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t f) {
            boxes_.push_back({t, c, f});
            return answer_;
        });
    }
    // Modules are unloaded first, while the table still holds their handles and a box can still be
    // recorded. The hook captures this fixture, so it has to be removed before the fixture goes
    // away.
    void TearDown() override {
        UnloadModules();
        plat::set_message_box_hook(nullptr);
        SetModuleFolder("");
        ResetModuleTable();
    }

    // Leaves the table with the given built-in rows only.
    void Rows(std::vector<std::pair<const char*, const char*>> rows) {
        DLTableEntry* t = ModuleTable();
        // A blank name is what marks a row as unused. The other fields keep what the last reset
        // gave them, so later rows can still take extra modules.
        for (int r = 0; r < kDLTableRows; ++r) t[r].fileName[0] = '\0';
        for (size_t r = 0; r < rows.size(); ++r) {
            // snprintf cuts a long name to the field and still ends it with a null. The number of
            // rows is not checked, so callers must pass no more than the table holds.
            std::snprintf(t[r].fileName, sizeof t[r].fileName, "%s", rows[r].first);
            std::snprintf(t[r].section, sizeof t[r].section, "%s", rows[r].second);
        }
    }
    void Copy(const std::string& from, const std::string& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        chmod(to.c_str(), 0755);
    }
    // Rows carry names such as MOD_SMPA.DLL, while the file on disk is mod_smpa.so: the loader
    // turns one form into the other. The second argument puts the same library under another name.
    void Sample(const std::string& folder, const char* as = "mod_smpa.so") {
        Copy(std::string(VSL_FIXTURE_DIR) + "/mod_smpa.so", folder + "/" + as);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // test tries to load the file.
    void Garbage(const std::string& path) { std::ofstream(path) << "not a library at all"; }

    std::string bin_, mods_;
    std::vector<ModuleBox> boxes_;
    int answer_ = plat::kIdOk;
};

TEST_F(ModuleTableTest, BuiltInTableShape) {
    ResetModuleTable();
    const DLTableEntry* t = ModuleTable();
    EXPECT_STREQ(t[0].fileName, "MOD_INSP.DLL");
    EXPECT_STREQ(t[34].fileName, "MOD_RTB.DLL");
    EXPECT_STREQ(t[34].section, "Remote Tavvel Board");
    EXPECT_EQ(t[27].splashTextId, 20357);
    // Stops one row early because the last row is no free slot: it ends the table, and its empty
    // section and null entry name are checked after the loop.
    for (int r = kDLBuiltInRows; r < kDLTableRows - 1; ++r) {
        EXPECT_STREQ(t[r].fileName, "");
        EXPECT_STREQ(t[r].section, "3rd Party");
        EXPECT_EQ(t[r].splashTextId, 20314);
        EXPECT_STREQ(t[r].entryName, "_DLEntryPoint");
    }
    EXPECT_STREQ(t[49].section, "");
    EXPECT_EQ(t[49].entryName, nullptr);
}

// Switched-off kinds, missing files, duplicates of built-in rows among the
// extra files and a real extra module, in one start-up.
TEST_F(ModuleTableTest, LoadsBuiltInAndExtraModules) {
    Sample(mods_);
    Rows({{"MOD_SMPA.DLL", "Inspect"}, {"MOD_GONE.DLL", "SCSI"}, {"MOD_CPU.DLL", "CPU"}});
    // The switch is looked up under the row's section, here CPU, and not under its file name.
    ASSERT_TRUE(SaveZVXItemEx("CPU", "LoadDL", "no"));
    Sample(dir(), "mod_cpu.so");   // a built-in kind's name: never an extra module
    Sample(dir(), "MOD_SmpA.so");  // any case
    Sample(dir(), "mod_xtra.so");
    // The name does not begin with mod_, so the file is no candidate at all and causes no box even
    // though it is not a library.
    Garbage(dir() + "/notmod.so");

    // True although MOD_GONE.DLL has no file: a missing module does not make the start-up fail.
    EXPECT_TRUE(LoadModules());
    const DLTableEntry* t = ModuleTable();
    EXPECT_TRUE(t[0].usable && t[0].loaded && t[0].entry);
    EXPECT_FALSE(t[1].loaded);
    EXPECT_EQ(t[1].module, 0u);
    EXPECT_EQ(t[2].module, 0u) << "switched off in VSLDIAG.INI";
    // Rows 0 to 2 are taken, so the extra module gets row 3 and its name is stored in the table's
    // form, upper case with .DLL. The two duplicates and notmod.so take no row, which is why row 4
    // is still blank.
    EXPECT_STREQ(t[3].fileName, "MOD_XTRA.DLL");
    EXPECT_TRUE(t[3].usable);
    EXPECT_STREQ(t[4].fileName, "");
    EXPECT_TRUE(boxes_.empty()) << "a missing module fails quietly";
}

TEST_F(ModuleTableTest, ThirdPartySwitchIgnoresExtraFiles) {
    Rows({{"MOD_GONE.DLL", "Inspect"}});
    Sample(dir(), "mod_xtra.so");
    // Upper case here and lower case in the test above: the value counts in either form.
    ASSERT_TRUE(SaveZVXItemEx("3rd Party", "LoadDL", "NO"));
    EXPECT_TRUE(LoadModules());
    // Row 1 is the first free row, where mod_xtra.so would have been entered.
    EXPECT_STREQ(ModuleTable()[1].fileName, "");
}

// Covers both places modules come from. Row 0 shows that the module folder was refused, and blank
// row 1 shows that the folder of extra modules was refused too. Each folder holds a good sample
// library, so the mode is the only reason left.
TEST_F(ModuleTableTest, FolderOthersCanWriteIsRefused) {
    Sample(mods_);
    Rows({{"MOD_SMPA.DLL", "Inspect"}});
    chmod(mods_.c_str(), 0777);
    Sample(dir(), "mod_xtra.so");
    chmod(dir().c_str(), 0777);
    LoadModules();
    // The modes are put back before the checks, so the folders are in order again for TearDown
    // whatever the checks find.
    chmod(mods_.c_str(), 0700);
    chmod(dir().c_str(), 0700);
    EXPECT_FALSE(ModuleTable()[0].loaded);
    EXPECT_STREQ(ModuleTable()[1].fileName, "");
}

TEST_F(ModuleTableTest, PromptOnLoadAnsweredNoLeavesModulesOut) {
    Sample(mods_);
    Rows({{"MOD_SMPA.DLL", "Inspect"}, {"MOD_GONE.DLL", "SCSI"}});
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "PromptOnLoad", "yes"));
    answer_ = plat::kIdNo;
    EXPECT_TRUE(LoadModules());
    // Two boxes for two rows, although MOD_GONE.DLL has no file: the question comes before the
    // file is looked for. Answering no is not a failure, so LoadModules still returns true.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "Do you want to load DL: MOD_SMPA.DLL");
    EXPECT_EQ(boxes_[0].caption, "Manual load of DLs");
    EXPECT_EQ(boxes_[0].flags, plat::kMbYesNo | plat::kMbIconQuestion);
    EXPECT_EQ(ModuleTable()[0].module, 0u);
}

// A file that is no library gets the system's text in a box; one without the
// entry point keeps its handle, is reported and still freed at exit.
TEST_F(ModuleTableTest, BrokenModulesAreReportedAndFreed) {
    Garbage(mods_ + "/mod_bad.so");
    // The maths library is a real library that loads but lacks the module entry point. The fixed
    // path ties this test to x86-64 Linux systems that keep it there.
    Copy("/lib/x86_64-linux-gnu/libm.so.6", mods_ + "/mod_noent.so");
    Rows({{"MOD_BAD.DLL", "Inspect"}, {"MOD_NOENT.DLL", "SCSI"}, {"MOD_GONE.DLL", "Disk"}});
    EXPECT_FALSE(LoadModule(0, false));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "MOD_BAD.DLL");
    EXPECT_FALSE(LoadModule(1, false));
    // The handle is kept while usable stays false. Unloading therefore has to go by the handle, or
    // this library would stay loaded.
    EXPECT_NE(ModuleTable()[1].module, 0u);
    EXPECT_FALSE(ModuleTable()[1].usable);
    EXPECT_FALSE(LoadModule(2, false));

    // Drops the boxes of the single loads, so the count below covers the report alone.
    boxes_.clear();
    ReportModuleLoadFailures();
    ASSERT_EQ(boxes_.size(), 1u);
    // The failed rows are named in table order in one box. MOD_GONE.DLL is among them although its
    // own load showed no box.
    EXPECT_EQ(boxes_[0].text,
              "An error occurred loading and/or initializing the following DLLs MOD_BAD.DLL, MOD_NOENT.DLL, "
              "MOD_GONE.DLL.\n\nYou must reinstall Velmoria.");
    EXPECT_EQ(boxes_[0].caption, "Error");
    UnloadModules();
    EXPECT_EQ(ModuleTable()[1].module, 0u);
}

// The sample module through the whole life of a session.
TEST_F(ModuleTableTest, SampleModuleIdentifiesShutsDownAndUnloads) {
    Sample(mods_);
    Rows({{"MOD_SMPA.DLL", "Inspect"}, {"MOD_GONE.DLL", "SCSI"}});
    ASSERT_TRUE(LoadModules());
    std::vector<int32_t> progress;
    std::vector<std::string> status;
    ModuleIdentifyHost host;
    host.progress = [&](int32_t p, int32_t) { progress.push_back(p); };
    host.statusText = [&](const char* s) { status.push_back(s); };
    IdentifyModuleRows(host);
    EXPECT_EQ(ModuleTable()[0].initResult, 1);
    char percent[8] = {};
    // The percentage is also saved to VN_RSTAT.INI, not just passed to the callback, and it is
    // read back here as text.
    EXPECT_TRUE(GetSavedRemoteItem("Overall", "LoadPercentComplete", percent, sizeof percent, "VN_RSTAT.INI"));
    EXPECT_STREQ(percent, "100");
    // One usable module makes one step, from 0 to 100. The row without a file counts neither for
    // the steps nor for the status texts.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(status, (std::vector<std::string>{"Inspecting System"}));
    EXPECT_TRUE(boxes_.empty());
    ShutdownModuleDevices("mod_smpa.dll");
    EXPECT_TRUE(boxes_.empty());
    UnloadModules();
    EXPECT_EQ(ModuleTable()[0].module, 0u);
    EXPECT_TRUE(boxes_.empty());
}

// Stand-in entry points that record what they were asked.
std::vector<std::pair<int, int32_t>> g_calls;
// What row 1 answers to DL_CREATE, where 1 means success. Entry points are plain functions and
// cannot capture a fixture, so this and g_calls are globals that each test must set before use.
int32_t g_createResult = 1;
// Notes the row and request type, then checks the fields that the request must carry. Outside a
// refused create, each request is expected to carry error list 1234, so tests must call
// SetModuleErrorList(1234) first and reset it only after the last request.
int32_t Recorder(int row, DLRequest* q, DLReply* a) {
    // Copies: the records are packed, so their fields may be misaligned.
    const int32_t type = q->type, major = q->versionMajor, minor = q->versionMinor;
    const uint32_t name = q->moduleName, window = q->window, list = q->errorList;
    g_calls.push_back({row, type});
    if (type == DL_CREATE) {
        EXPECT_EQ(major, 2);
        EXPECT_EQ(minor, 1);
        // The request holds the name's address in 32 bits. It is widened back to a pointer, which
        // works only while the table's names lie in the low 4 GB.
        EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(name)), ModuleTable()[row].fileName);
        if (row == 1 && g_createResult != 1) {
            // Only row 1 can refuse, and it leaves a message in its reply. The caller shows that
            // message in a box, followed by the file name.
            a->message = AddMsgEx("create refused");
            return g_createResult;
        }
    }
    if (type == DL_IDENTIFY) {
        EXPECT_EQ(window, 77u);
    }
    EXPECT_EQ(list, 1234u);
    return 1;
}
// An entry point is not told its row, so there is one wrapper per row to supply the number.
int32_t EntryA(DLRequest* q, DLReply* a) { return Recorder(0, q, a); }
int32_t EntryB(DLRequest* q, DLReply* a) { return Recorder(1, q, a); }

TEST_F(ModuleTableTest, FailedCreateGetsNoIdentifyNorDestroy) {
    Rows({{"MOD_A.DLL", "Inspect"}, {"MOD_B.DLL", "SCSI"}, {"MOD_C.DLL", "Disk"}});
    DLTableEntry* t = ModuleTable();
    t[0].entry = EntryA;
    t[1].entry = EntryB;
    t[0].usable = t[1].usable = t[0].loaded = t[1].loaded = true;
    t[0].module = t[1].module = 0;  // stand-ins: nothing to free
    g_calls.clear();
    g_createResult = 0;
    SetModuleErrorList(1234);
    std::vector<int32_t> progress;
    ModuleIdentifyHost host;
    host.splashWindow = 77;
    host.progress = [&](int32_t p, int32_t) { progress.push_back(p); };
    IdentifyModuleRows(host);
    // Two usable rows give steps of 50. MOD_C.DLL was never marked usable, so it adds no step,
    // while the refused MOD_B.DLL still does.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 50, 100}));
    // Each module is created and identified before the next one is created. The refused create
    // ends row 1's part, so no DL_IDENTIFY follows it.
    EXPECT_EQ(g_calls, (std::vector<std::pair<int, int32_t>>{{0, DL_CREATE}, {0, DL_IDENTIFY}, {1, DL_CREATE}}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "create refused MOD_B.DLL");
    uint16_t c1 = 0, c2 = 0, c3 = 0;
    char t1[ZVX_FAILURE_TEXT_MAX + 1] = {}, t2[ZVX_FAILURE_TEXT_MAX + 1] = {};
    ASSERT_NE(GetFrontEndFailure(&c1, &c2, &c3, t1, t2), 0);
    // Puts the three parts of the code into one number: 14, 5 and 2 give 14 * 10000 + 5 * 100 + 2
    // = 140502.
    EXPECT_EQ(c1 * 10000 + c2 * 100 + c3, 140502);

    g_calls.clear();
    ShutdownModuleDevices(nullptr);
    // Shutdown goes to both rows, even to the one whose create was refused. Only identify and
    // destroy depend on a successful create.
    EXPECT_EQ(g_calls, (std::vector<std::pair<int, int32_t>>{{0, DL_SHUTDOWN}, {1, DL_SHUTDOWN}}));
    g_calls.clear();
    t[0].module = t[1].module = 1;  // UnloadModules only asks rows with a module
    UnloadModules();
    EXPECT_EQ(g_calls, (std::vector<std::pair<int, int32_t>>{{0, DL_DESTROY}}));
    // Comes after UnloadModules, because Recorder still expects 1234 in the DL_DESTROY request.
    SetModuleErrorList(0);
}

// The hooks around identification decide whether it runs and whether the
// session goes on; the notice of unreleased modules needs an active profile.
TEST_F(ModuleTableTest, IdentifyBetweenHooks) {
    const std::string hooks = fs::path(bin_).parent_path().string() + "/outside/process_hooks";
    Rows({{"MOD_A.DLL", "Inspect"}});
    DLTableEntry* t = ModuleTable();
    t[0].entry = EntryA;
    t[0].usable = t[0].loaded = true;
    SetModuleErrorList(1234);
    g_createResult = 1;
    // One pass: the hook told to refuse, whether a profile is active, and what must follow. Two
    // requests are create and identify for the single row. Refusing before identification leaves
    // none, while refusing after it leaves both but still stops the session. In the third case the
    // profile is active, yet there is no notice because identification never ran.
    struct Case {
        const char* refuse;
        bool profile;
        bool goesOn;
        size_t requests;
        int notices;
    } cases[] = {
        {"", false, true, 2, 0},
        {"", true, true, 2, 1},
        {"_BeforeID", true, false, 0, 0},
        {"_AfterID", false, false, 2, 0},
    };
    AddUnreleasedModule("MOD_A.DLL");
    for (const Case& c : cases) {
        // Declared before proc, so the variable is set before the library is loaded and stays set
        // until proc is destroyed at the end of the pass.
        vsltest::ScopedEnv refuse("VSL_PROC_REFUSE", c.refuse);
        ZVXProcessDLL proc(hooks);
        // Without this a library that failed to load could be mistaken for a result of the hooks.
        ASSERT_NE(proc.revolutionLibrary(), 0u);
        int notices = 0;
        ModuleIdentifyHost host;
        host.profileActive = c.profile;
        host.splashWindow = 77;
        host.unreleasedNotice = [&](const char* list) {
            EXPECT_STREQ(list, "MOD_A.DLL");
            ++notices;
        };
        g_calls.clear();
        EXPECT_EQ(IdentifyModules(&proc, host), c.goesOn) << c.refuse;
        EXPECT_EQ(g_calls.size(), c.requests) << c.refuse;
        EXPECT_EQ(notices, c.notices) << c.refuse;
    }
    ModuleIdentifyHost plain;
    plain.splashWindow = 77;
    // With no process library there is nobody to refuse, so identification runs and the session
    // goes on.
    EXPECT_TRUE(IdentifyModules(nullptr, plain));
    SetModuleErrorList(0);
}

TEST_F(ModuleTableTest, NoUsableModuleStepsOnceToHundred) {
    Rows({});
    std::vector<int32_t> progress;
    ModuleIdentifyHost host;
    host.progress = [&](int32_t p, int32_t) { progress.push_back(p); };
    IdentifyModuleRows(host);
    // With no usable row there is no step to take: the callback gets the opening 0 and nothing
    // more.
    EXPECT_EQ(progress, (std::vector<int32_t>{0}));
}

// Writes each word with its lowest byte first, so 0x1234ABCD becomes CD AB 34 12. The result does
// not depend on the byte order of the machine.
std::vector<uint8_t> Block(std::vector<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}

TEST(ReleaseStamp, VersionBlockCases) {
    constexpr uint32_t kStamp = 0x1234ABCD;
    // Builds the 13 words of the fixed file information. The low version word is the fourth and
    // the flags are the eighth, and these two decide the outcome.
    auto fixed = [](uint32_t versionLow, uint32_t flags) {
        return std::vector<uint32_t>{kFixedFileInfoSignature, 0x10000, 1, versionLow, 1, 0, 0x3F, flags, 4, 2, 0, 0, 0};
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool unreleased;
    } cases[] = {
        {"released", {}, false},
        {"stamped", {0}, false},
        {"other version", {0}, true},
        {"pre-release", {0}, true},
        {"signature only at word 0", {}, true},
        {"no fixed information", {0, 1, 2, 3}, true},
        {"cut short", {0, kFixedFileInfoSignature, 1, kStamp}, true},
    };
    // Most cases begin with a 0 word, so the appended information has its signature at word 1.
    // Case 4 has no leading word: its signature sits at word 0, where it is not accepted. An empty
    // block counts as released, but a block with words and no complete fixed information does not.
    // The last case has a signature and only two words after it.
    auto add = [](std::vector<uint32_t>& to, const std::vector<uint32_t>& more) { to.insert(to.end(), more.begin(), more.end()); };
    add(cases[1].words, fixed(kStamp, 0));
    add(cases[2].words, fixed(kStamp + 1, 0));
    // The stamp matches here, so the flag alone makes the module unreleased.
    add(cases[3].words, fixed(kStamp, kFileFlagPrerelease));
    add(cases[4].words, fixed(kStamp, 0));
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Block(c.words);
        EXPECT_EQ(IsUnreleasedVersionBlock(b, kStamp), c.unreleased) << c.what;
    }
}

TEST(ReleaseStamp, StampCoversSizeAndUpperCasedName) {
    EXPECT_EQ(ReleaseStamp(4096, "mod_a.so"), ReleaseStamp(4096, "MOD_A.SO"));
    EXPECT_NE(ReleaseStamp(4096, "MOD_A.SO"), ReleaseStamp(4097, "MOD_A.SO"));
    EXPECT_NE(ReleaseStamp(4096, "MOD_A.SO"), ReleaseStamp(4096, "MOD_B.SO"));
    // The position of the size's bytes must matter. A plain sum of the bytes would be 1 for both
    // 0x01000000 and 0x01.
    EXPECT_NE(ReleaseStamp(0x01000000, ""), ReleaseStamp(0x01, ""));
}

TEST_F(ModuleTableTest, ReleaseCheckOnFiles) {
    Sample(mods_);
    EXPECT_FALSE(IsUnreleasedModule("MOD_SMPA.DLL")) << "no version information: released";
    EXPECT_TRUE(IsUnreleasedModule("MOD_GONE.DLL"));
    // ELF headers pointing anywhere are read within the file.
    for (uint8_t fill : {0x00, 0x7F, 0xFF}) {
        std::string elf(64, static_cast<char>(fill));
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x7f escape. The six bytes are the ELF mark, the 64-bit class and little-endian order.
        std::memcpy(elf.data(), "\x7f" "ELF\x02\x01", 6);
        std::ofstream(mods_ + "/mod_elf.so", std::ios::binary) << elf;
        std::string block;
        ReadModuleVersionBlock(mods_ + "/mod_elf.so", &block);
        EXPECT_TRUE(block.empty());
        // The result does not matter here; the call only has to return.
        IsUnreleasedModule("MOD_ELF.DLL");
    }
}

TEST_F(ModuleTableTest, VersionSectionOfABuiltLibrary) {
    // The process-hook stand-in is built as a pre-release.
    const std::string file = fs::path(bin_).parent_path().string() + "/outside/process_hooks/zvx_proc.so";
    ASSERT_TRUE(fs::exists(file));
    std::string block;
    ASSERT_TRUE(ReadModuleVersionBlock(file, &block));
    // One leading word and the 13 words of fixed information, the same layout as in the cases of
    // VersionBlockCases.
    ASSERT_EQ(block.size(), 14u * 4);
    EXPECT_TRUE(IsUnreleasedVersionBlock(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size()), 0x00020000));
}

TEST_F(ModuleTableTest, ExtraModulesBeyondTheTableAreRefused) {
    std::vector<std::string> names;
    // Fills all but two rows: one free slot and the last row, which must stay empty. The names are
    // complete before any c_str() is taken, since a growing vector would move the strings and
    // leave the pointers dangling.
    for (int r = 0; r < kDLTableRows - 2; ++r) names.push_back("MOD_R" + std::to_string(r) + ".DLL");
    std::vector<std::pair<const char*, const char*>> rows;
    for (const std::string& n : names) rows.push_back({n.c_str(), "Misc"});
    Rows(rows);
    // Two candidates for one slot: mod_xa.so gets it and mod_xb.so is left out.
    Sample(dir(), "mod_xa.so");
    Sample(dir(), "mod_xb.so");
    LoadModules();
    const DLTableEntry* t = ModuleTable();
    EXPECT_STREQ(t[kDLTableRows - 2].fileName, "MOD_XA.DLL");
    EXPECT_TRUE(t[kDLTableRows - 2].usable);
    EXPECT_STREQ(t[kDLTableRows - 1].fileName, "") << "the last row stays empty";
    EXPECT_EQ(t[kDLTableRows - 1].module, 0u);
}

TEST_F(ModuleTableTest, UnreleasedListIsBounded) {
    EXPECT_FALSE(AnyModuleUnreleased());
    AddUnreleasedModule("MOD_A.DLL");
    AddUnreleasedModule("MOD_B.DLL");
    EXPECT_TRUE(AnyModuleUnreleased());
    EXPECT_STREQ(UnreleasedModuleList(), "MOD_A.DLL,  MOD_B.DLL");
    // A name this long is dropped whole and not cut to fit, so no X may appear in the list.
    const std::string longName(280, 'X');
    AddUnreleasedModule(longName.c_str());
    // Each further name takes 12 characters with its separator, 480 in all. The length must stay
    // below the limit, which leaves room for the closing null.
    for (int i = 0; i < 40; ++i) AddUnreleasedModule("MOD_C.DLL");
    EXPECT_LT(std::strlen(UnreleasedModuleList()), kUnreleasedListMax);
    EXPECT_EQ(std::string(UnreleasedModuleList()).find('X'), std::string::npos);
}

}  // namespace
