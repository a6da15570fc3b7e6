// The data-collection binding: when the library is bound, what reaches it,
// the test-memory retries, and the data log written with and without it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_collection.h"
#include "error_page.h"
#include "front_end_session.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "vsl_testing.h"

namespace fs = std::filesystem;

namespace {

// An empty text gives no lines and a final newline adds none, so a log without calls compares
// equal to {}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A station whose profile answers "WriteInf" (or does not know it).
struct Station : TransDLLTestProfileLoaderProxy {
    // This is the return value of the query. With 0 the parameter counts as unknown and the
    // caller's answer byte is left untouched.
    int32_t known = 1;
    uint8_t writeInf = 1;
    int32_t GetStationParameterBool(const char* name, uint8_t* answer) override {
        if (std::strcmp(name, "WriteInf") != 0) return 0;
        if (known) *answer = writeInf;
        return known;
    }
};

// Each test gets its own library folder, INI files and call log. The library is steered through
// VSL_DCOL_* environment variables, and the tests judge the binding by the lines found in the log.
// Message boxes are caught in a list, and front-end errors land on a real error page.
class DataCollectionTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fs::create_directory(file("libs"));
        // The mode is set explicitly so that the umask of the test run has no say in who may write
        // to the folder.
        fs::permissions(file("libs"), fs::perms(0755));
        SetOutsideLibraryFolder(file("libs"));
        // The hook answers OK at once, so no box waits for a user. The text arrives before the
        // caption, and Box stores them the other way round.
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t) {
            boxes.push_back({c, t});
            return plat::kIdOk;
        });
        dcol.SetErrorPage(&page);
        // The data log takes its serial line from this file and its file name from the last four
        // characters: AB123456 gives 3456.inf.
        std::ofstream(file("factory.ini")) << "[GENERAL]\nSerialNumber=AB123456\n";
    }
    // The page, the hook and the profile loader point into the fixture or into locals of the test
    // body, so they are detached here before a later test could reach them.
    void TearDown() override {
        dcol.Unload();
        dcol.SetErrorPage(nullptr);
        SetActiveProfileLoader(nullptr);
        SetOutsideLibraryFolder("");
        plat::set_message_box_hook({});
    }
    void want(const char* value) { std::ofstream(file("VSLDIAG.INI")) << "[Data Collection]\nLoadDLL=" << value << "\n"; }
    void install(const char* variant = "full") {
        const std::string to = file("libs/vn_dcol.so");
        fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/dcol_" + variant + "/vn_dcol.so", to,
                      fs::copy_options::overwrite_existing);
        // A copied file takes over the permissions of its source, so the mode is fixed afterwards.
        // With write permission for others the library would be refused.
        chmod(to.c_str(), 0755);
    }
    std::vector<std::string> calls() const { return lines(vsltest::ReadFile(callLog)); }
    void forget_calls() { fs::remove(callLog); }

    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
    FrontEndSession session;
    // Members are built in the order they are declared: the session must stand before the page
    // that refers to it, and callLog before the environment entry made from it.
    ZVXErrorTabItem page{session};
    std::string callLog = file("calls.log");
    vsltest::ScopedEnv logEnv{"VSL_DCOL_LOG", callLog};
    DataCollection dcol;
};

// Load needs three things: LoadDLL equal to "yes" in any case and in full, the library in place,
// and equipment reported present. Only then is the equipment initialized and "Testing" displayed.
TEST_F(DataCollectionTest, TheLibraryIsBoundOnlyWhenAskedPresentAndReporting) {
    const struct {
        const char* loadDll;  // nullptr: no such item
        bool installed;
        const char* present;
        bool bound;
        std::vector<std::string> calls;
    } cases[] = {
        {"yes", true, "1", true, {"TestEquipmentPresent", "InitializeEquipment", "Display Testing"}},
        {"Yes", true, "1", true, {"TestEquipmentPresent", "InitializeEquipment", "Display Testing"}},
        {"Y", true, "1", false, {}},
        {"Yess", true, "1", false, {}},
        {"No", true, "1", false, {}},
        {nullptr, true, "1", false, {}},
        {"Yes", false, "1", false, {}},
        {"Yes", true, "0", false, {"TestEquipmentPresent"}},
        {"Yes", true, "65536", false, {"TestEquipmentPresent"}},
        {"Yes", true, "65537", true, {"TestEquipmentPresent", "InitializeEquipment", "Display Testing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loadDll ? c.loadDll : "(none)") + " present=" + c.present +
                     (c.installed ? "" : " not installed"));
        // The files outlive a round of the loop, so a case without the item or the library has to
        // remove what an earlier case put there.
        if (c.loadDll) want(c.loadDll);
        else fs::remove(file("VSLDIAG.INI"));
        if (c.installed) install();
        else fs::remove(file("libs/vn_dcol.so"));
        vsltest::ScopedEnv present("VSL_DCOL_PRESENT", c.present);
        forget_calls();
        // A fresh object is needed for each case, because one that is already bound ignores a
        // further Load.
        DataCollection binding;
        binding.Load();
        EXPECT_EQ(binding.IsBound(), c.bound);
        EXPECT_EQ(calls(), c.calls);
        // A second Load binds nothing again.
        forget_calls();
        binding.Load();
        if (c.bound) {
            EXPECT_TRUE(calls().empty());
        }
    }
}

TEST_F(DataCollectionTest, ALibraryOtherUsersCanWriteIsRefused) {
    want("Yes");
    install();
    // 0757 differs from the installed 0755 only by the write bit for others. The log stays empty,
    // so the refusal comes before any function of the library is called.
    chmod(file("libs/vn_dcol.so").c_str(), 0757);
    dcol.Load();
    EXPECT_FALSE(dcol.IsBound());
    EXPECT_TRUE(calls().empty());
}

// No VSLDIAG.INI is written, so Load leaves the object unbound. Queries answer 0 or false and the
// buffer keeps its 0x55 fill, but RuninPass is true because no data log had to be written.
TEST_F(DataCollectionTest, UnboundEveryOperationAnswersNothing) {
    dcol.Load();
    ASSERT_FALSE(dcol.IsBound());
    uint8_t memory[100];
    std::memset(memory, 0x55, sizeof memory);
    EXPECT_EQ(dcol.TestEquipmentPresent(), 0);
    EXPECT_EQ(dcol.InitializeEquipment(), 0);
    EXPECT_EQ(dcol.Display("x"), 0);
    EXPECT_EQ(dcol.StartRunin(), 0);
    EXPECT_FALSE(dcol.GetTestMemory(memory));
    dcol.PowerCycle(15, 20, 20);
    dcol.HeartBeat();
    dcol.SetPercentComplete(50);
    dcol.SetTestTime(90);
    EXPECT_TRUE(dcol.RuninPass(10, 1));
    EXPECT_EQ(memory[0], 0x55);
    EXPECT_TRUE(calls().empty());
}

TEST_F(DataCollectionTest, BoundOperationsPassTheirArgumentsOn) {
    want("Yes");
    install();
    dcol.Load();
    ASSERT_TRUE(dcol.IsBound());
    // Load itself has logged three calls. They are dropped so that the list below holds just the
    // calls made here.
    forget_calls();
    EXPECT_EQ(dcol.TestEquipmentPresent(), 1);
    dcol.PowerCycle(15, 20, 20);
    dcol.SetTestTime(570);
    dcol.SetPercentComplete(100);
    dcol.HeartBeat();
    EXPECT_EQ(dcol.StartRunin(), 1);
    EXPECT_EQ(dcol.Display("Pass 2"), 1);
    EXPECT_TRUE(dcol.RuninPass(75, 3));
    std::vector<std::string> failures;
    // The notifier receives the failure code as text, right-aligned to six places, so 42 arrives
    // with four blanks in front.
    dcol.SetFactoryStatusNotifier([&](const char* status, const char* code, const char* text) {
        failures.push_back(std::string(status) + "|" + code + "|" + text);
    });
    const DataCollectionFailure failure{42, 7};
    dcol.RuninFail(90, &failure, "memory");
    EXPECT_EQ(calls(), (std::vector<std::string>{"TestEquipmentPresent", "PowerCycle 15 20 20", "SetTestTime 570",
                                                 "SetPercentComplete 100", "HeartBeat", "StartRunin",
                                                 "Display Pass 2", "RuninPass 75 3", "RuninFail 90 42 7"}));
    EXPECT_EQ(failures, std::vector<std::string>{"FAILED|    42|memory"});

    // Unloaded, nothing reaches the library any more.
    dcol.Unload();
    forget_calls();
    dcol.HeartBeat();
    dcol.RuninFail(90, &failure, "memory");
    EXPECT_TRUE(calls().empty());
    // The count is still 1, so the notifier is not told of a failure once the library is unloaded.
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(DataCollectionTest, TestMemoryIsReadUpToThreeTimes) {
    want("Yes");
    install();
    const struct {
        const char* fails;
        bool read;
        size_t tries;
    } cases[] = {{"0", true, 1}, {"2", true, 3}, {"3", false, 3}, {"-1", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fails);
        vsltest::ScopedEnv fails("VSL_DCOL_MEMORY_FAILS", c.fails);
        DataCollection binding;
        binding.Load();
        ASSERT_TRUE(binding.IsBound());
        forget_calls();
        uint8_t memory[100];
        std::memset(memory, 0x55, sizeof memory);
        EXPECT_EQ(binding.GetTestMemory(memory), c.read);
        EXPECT_EQ(calls().size(), c.tries);
        if (c.read) {
            // One leading byte is followed by four text fields of 16 bytes, at offsets 1, 17, 33
            // and 49. That makes 1 + 4 * 16 = 65 bytes, so index 64 is the last one written and 65
            // must keep its fill.
            EXPECT_EQ(memory[0], 0x7F);
            EXPECT_STREQ(reinterpret_cast<char*>(memory + 1), "MOD1");
            EXPECT_STREQ(reinterpret_cast<char*>(memory + 17), "RACK2");
            EXPECT_STREQ(reinterpret_cast<char*>(memory + 33), "BAY3");
            EXPECT_STREQ(reinterpret_cast<char*>(memory + 49), "SLOT4");
            EXPECT_EQ(memory[64], 0);
            EXPECT_EQ(memory[65], 0x55) << "65 bytes only";
        } else {
            // A failed read leaves the caller's buffer exactly as it was, with no partial data
            // from the tries.
            for (uint8_t b : memory) ASSERT_EQ(b, 0x55);
        }
        binding.Unload();
    }
}

// This build of the library offers neither the display nor the test memory function. It is bound
// all the same; the opening "Testing" text is skipped, and the two operations answer as if
// unbound.
TEST_F(DataCollectionTest, AMissingExportIsANoOp) {
    want("Yes");
    install("partial");
    dcol.Load();
    ASSERT_TRUE(dcol.IsBound());
    EXPECT_EQ(calls(), (std::vector<std::string>{"TestEquipmentPresent", "InitializeEquipment"}));
    EXPECT_EQ(dcol.Display("x"), 0);
    uint8_t memory[65] = {};
    EXPECT_FALSE(dcol.GetTestMemory(memory));
}

// The library is not bound here: the data log depends on the station's WriteInf and on bit 0 of
// the kind passed to RuninPass. The folder drives/a stands for the diskette drive and does not
// exist at first.
TEST_F(DataCollectionTest, TheRunInResultGoesToTheDataLogWhenTheStationAsks) {
    Station station;
    SetActiveProfileLoader(&station);
    DiskDataLog log;
    dcol.SetDataLog(&log);

    // No diskette: the front-end error 14,4,1 and the answer false.
    EXPECT_FALSE(dcol.RuninPass(75, 1));
    ASSERT_EQ(page.EntriesUsed(), 1);
    EXPECT_EQ(page.Entry(0)->testDescription, "Front End");
    // The three error numbers are packed into one: 14 * 1000000 + 4 * 1000 + 1 = 14004001.
    EXPECT_EQ(page.Entry(0)->code, 14004001);
    EXPECT_EQ(page.Entry(0)->errorNumber, 860938);
    EXPECT_EQ(page.Entry(0)->errorDescription, "Unable to write floppy inf file");
    EXPECT_FALSE(dcol.IsDataLogWritten());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, "Test failed");

    fs::create_directories(file("drives/a"));
    // Kind 3 has bit 0 set, so a line is written. The diskette is there now, and the same call
    // that failed before succeeds.
    EXPECT_TRUE(dcol.RuninPass(80, 3));
    EXPECT_TRUE(dcol.IsDataLogWritten());
    const DataCollectionFailure failure{860001, 7};
    dcol.RuninFail(90, &failure, "memory");
    // The line of the failed first attempt was kept in the log and reaches the diskette with the
    // next write. Seconds appear as minutes and seconds: 75 is 1:15, 80 is 1:20 and 90 is 1:30.
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")),
              "#SN AB123456\n#PASS   1:15   0     0\n#PASS   1:20   0     0\n#FAIL   1:30 860001-07   0     0\n");
    EXPECT_EQ(page.EntriesUsed(), 1);

    // A kind without bit 0, a station that does not write it, one that
    // does not know the parameter: no line.
    const std::string before = log.Text();
    EXPECT_TRUE(dcol.RuninPass(5, 2));
    station.writeInf = 0;
    EXPECT_TRUE(dcol.RuninPass(5, 1));
    dcol.RuninFail(5, &failure, "x");
    station.known = 0;
    EXPECT_TRUE(dcol.RuninPass(5, 1));
    dcol.RuninFail(5, &failure, "x");
    EXPECT_EQ(log.Text(), before);
}

// With no active profile loader, neither a pass nor a failure adds a line, even with a diskette
// present. The log still decides whether it counts as written, which turns true after a direct
// WriteRecord.
TEST_F(DataCollectionTest, WithoutAProfileTheDataLogIsOnlyAsked) {
    DiskDataLog log;
    dcol.SetDataLog(&log);
    fs::create_directories(file("drives/a"));
    EXPECT_TRUE(dcol.RuninPass(10, 1));
    const DataCollectionFailure failure{1, 1};
    dcol.RuninFail(10, &failure, "x");
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(dcol.IsDataLogWritten());
    log.WriteRecord(DiskDataLog::kPass, 1, 0);
    EXPECT_TRUE(dcol.IsDataLogWritten());
    // A station that does not write the log counts it as written.
    Station station;
    station.writeInf = 0;
    SetActiveProfileLoader(&station);
    // A new log with no record is used, so the true answer can only come from the station's
    // setting and not from the earlier write.
    DiskDataLog other;
    dcol.SetDataLog(&other);
    EXPECT_TRUE(dcol.IsDataLogWritten());
}

}  // namespace
