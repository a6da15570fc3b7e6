// The data log: its file name from the serial number, its lines, the
// diskette folder present and missing, the retries, and the server event log
// through the health driver's stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk_data_log.h"
#include "error_page.h"
#include "front_end_session.h"
#include "error_record.h"
#include "outside/health_standin.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

// A station profile answering the data log's questions.
struct DataLogProfile : TransDLLTestProfileLoaderProxy {
    // Left empty, the profile answers 0, as if the station had no such parameter.
    std::string bootTo;
    // Answers 0 for other names and leaves their text alone. The answer is cut to
    // kProfileTextSize, so the caller's buffer must hold that many characters.
    int32_t GetStationParameterString(const char* name, char* text) override {
        if (std::strcmp(name, "QBVBootTo") != 0 || bootTo.empty()) return 0;
        std::snprintf(text, kProfileTextSize, "%s", bootTo.c_str());
        return 1;
    }
};

class DiskDataLogTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // The hook answers OK at once, so a failing write cannot wait for an operator, and keeps
        // "caption: text" for the tests to compare. It captures the fixture, so TearDown has to
        // take it out again.
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t) {
            boxes.push_back(c + ": " + t);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        // The active loader is a plain pointer to a local of the test body, so it must not stay
        // set for the next test.
        SetActiveProfileLoader(nullptr);
        plat::set_message_box_hook({});
        plat::set_clock(nullptr);
        UninitializeZvxUtilityDLL();
        outside::remove_health_standin();
    }
    // Replaces the whole settings file, so a later call must repeat any section it still needs.
    // The temporary stream closes at the end of the statement, which puts the text on disk before
    // the log reads it.
    void ini(const std::string& text) { std::ofstream(file("VSLDIAG.INI")) << text; }
    void serial(const std::string& number) {
        std::ofstream(file("factory.ini")) << "[GENERAL]\nSerialNumber=" << number << "\n";
    }
    // The folder plays drive a:, so "a:3456.inf" appears as drives/a/3456.inf. Until it is
    // created, writes to the diskette fail.
    void diskette() { fs::create_directories(file("drives/a")); }

    std::vector<std::string> boxes;
    FrontEndSession session;
    // Built on the session, so it must stay declared after it.
    ZVXErrorTabItem page{session};
};

// The name is what follows the first four characters of the serial number: "AB123456" gives
// "3456", and "1234" leaves nothing. A number is kept up to 19 characters, so 26 letters end at S.
// If the rest holds a path separator, a colon or "..", the file name is empty while the serial
// number itself is still kept.
TEST_F(DiskDataLogTest, TheFileNameComesFromTheSerialNumberUnlessItCouldNameAnotherFolder) {
    const struct {
        const char* serial;  // nullptr: no serial number in factory.ini
        const char* kept;
        const char* fileName;
    } cases[] = {
        {"AB123456", "AB123456", "a:3456.inf"},
        {"1234", "1234", "a:.inf"},
        {nullptr, "000000", "a:00.inf"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS", "a:EFGHIJKLMNOPQRS.inf"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS", "a:EFGHIJKLMNOPQRS.inf"},
        {"ABCD../../etc", "ABCD../../etc", ""},
        {"ABCD..x", "ABCD..x", ""},
        {"ABCD\\x", "ABCD\\x", ""},
        {"ABCD/x", "ABCD/x", ""},
        {"ABCD:x", "ABCD:x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : "(none)");
        // The case before left its factory.ini behind, so the case without a number has to remove
        // it.
        if (c.serial) serial(c.serial);
        else fs::remove(file("factory.ini"));
        DiskDataLog log(&page);
        log.LoadSerialNumber();
        EXPECT_STREQ(log.SerialNumber(), c.kept);
        EXPECT_EQ(log.FileName(), c.fileName);
    }
    // A refused number writes nothing anywhere.
    diskette();
    // The diskette is present here, so the write can fail only because of the number. WriteRecord
    // reads the serial number itself; no LoadSerialNumber call is needed.
    serial("ABCD/../../x");
    DiskDataLog log(&page);
    EXPECT_FALSE(log.WriteRecord(DiskDataLog::kPass, 5, 0));
    EXPECT_TRUE(fs::is_empty(file("drives/a")));
}

TEST_F(DiskDataLogTest, PassAndFailLinesGoToTheDiskette) {
    diskette();
    serial("AB123456");
    DiskDataLog log(&page);
    EXPECT_FALSE(log.IsWritten());
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 75, 0));
    EXPECT_TRUE(log.IsWritten());
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")), "#SN AB123456\n#PASS   1:15   0     0\n");

    // The two parts print as "860001-07", the second padded to two digits.
    const DataCollectionFailure failure{860001, 7};
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kFail, 120, 0, &failure));
    // A passing line given no failure takes its code from the error page: the error number, then
    // the "Post Error Byte" in lower-case hex, here 420055-a5. The first pass line had no code
    // because the page was still empty.
    ZVXErrorClass warning(100, 1, 1);
    warning.SetErrorNumber(420055);
    warning.AddUnsignedItem("Warning", 0, 1, 0);
    warning.AddUnsignedItem("Post Error Byte", 0, 0xA5, 1);
    page.AddError(-1, &warning);
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 5, 0));
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")),
              "#SN AB123456\n#PASS   1:15   0     0\n#FAIL   2:00 860001-07   0     0\n"
              "#PASS   0:05 420055-a5   0     0\n");
    EXPECT_TRUE(boxes.empty());
}

// After a power cycle the diskette's lines of this unit are kept; a file
// of another unit, or one larger than the text, is replaced as before.
TEST_F(DiskDataLogTest, AResumedRunKeepsTheLinesOfThisUnit) {
    diskette();
    serial("AB123456");
    const std::string earlier = "#SN AB123456\n#FAIL   0:10 860001-07   0     0\n";
    const std::string added = "#PASS   0:20   0     0\n";
    struct Case {
        std::string file;
        std::string after;
    };
    for (const Case& c : {Case{earlier, earlier + added}, Case{"#SN XY999999\n#PASS   0:05   0     0\n", ""},
                          Case{"#SN AB123456\n" + std::string(DiskDataLog::kTextSize, 'x'), ""}}) {
        SCOPED_TRACE(c.file.substr(0, 16));
        std::ofstream(file("drives/a/3456.inf"), std::ios::binary) << c.file;
        DiskDataLog log(&page);
        log.Resume();
        EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 20, 0));
        const std::string fresh = "#SN AB123456\n" + added;
        // An empty "after" means the old content is dropped, leaving the header and the added
        // line.
        EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")), c.after.empty() ? fresh : c.after);
    }
    // Once a line is written the text is this program's own.
    DiskDataLog log(&page);
    // Written without Resume, the text starts afresh and lacks the 0:20 line that the loop's last
    // case left in the file.
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 30, 0));
    log.Resume();
    EXPECT_EQ(log.Text(), "#SN AB123456\n#PASS   0:30   0     0\n");
}

// The boot target is compared without regard to case and asked for again at each record, so
// changing it between two writes takes effect. The mark has no line end, so the next record
// follows it on the same line.
TEST_F(DiskDataLogTest, AGhostBootAddsTheFinalTestMark) {
    diskette();
    serial("AB123456");
    DataLogProfile profile;
    profile.bootTo = "gHoSt";
    SetActiveProfileLoader(&profile);
    DiskDataLog log(&page);
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 1, 0));
    EXPECT_EQ(log.Text(), "#SN AB123456\n#PASS   0:01   0     0\n#FinalTest");
    profile.bootTo = "Customer";
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 2, 0));
    EXPECT_EQ(log.Text(), "#SN AB123456\n#PASS   0:01   0     0\n#FinalTest#PASS   0:02   0     0\n");
}

// Each failed attempt shows one box, so the boxes count the attempts. Without a setting there are
// three, and a setting of 0 still makes one.
TEST_F(DiskDataLogTest, WithoutADisketteEveryRetryFailsWithItsBox) {
    serial("AB123456");
    const struct {
        const char* settings;
        size_t attempts;
    } cases[] = {
        {"[Diagnostics]\nInfFloppyRetries=1\n", 1},
        {"", 3},
        {"[Diagnostics]\nInfFloppyRetries=2\nInfFloppyDoVerify=No\n", 2},
        {"[Diagnostics]\nInfFloppyRetries=0\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ini(c.settings);
        boxes.clear();
        DiskDataLog log(&page);
        // Unverified, a write that failed is still a failure.
        EXPECT_FALSE(log.WriteRecord(DiskDataLog::kPass, 10, 0));
        EXPECT_FALSE(log.IsWritten());
        EXPECT_EQ(boxes, std::vector<std::string>(c.attempts, "ERROR: Unable to write file to floppy."));
    }
    // The delay between attempts runs on the platform clock.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    ini("[Diagnostics]\nInfFloppyRetries=3\nInfFloppyRetryDelay=250\n");
    const uint64_t before = plat::tick_count64();
    DiskDataLog log(&page);
    log.WriteRecord(DiskDataLog::kPass, 10, 0);
    // Three attempts at 250 ms make 750, so the delay also follows the last failed attempt.
    EXPECT_EQ(plat::tick_count64() - before, 750u);
    // The diskette inserted: the next line writes the whole text.
    plat::set_clock(nullptr);
    diskette();
    EXPECT_TRUE(log.WriteRecord(DiskDataLog::kPass, 11, 0));
    // The 0:10 line stayed in the log's text although its write failed, so both lines arrive now.
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")), "#SN AB123456\n#PASS   0:10   0     0\n#PASS   0:11   0     0\n");
}

TEST_F(DiskDataLogTest, TheEventLogGetsTheTextInChunksWhenTheDisketteIsOff) {
    auto health = outside::install_health_standin();
    InitializeZvxUtilityDLL(2, 0);
    ASSERT_TRUE(Zvx_IsServerHealthDriverAvailable());
    auto clock = std::make_shared<plat::ManualClock>(plat::LocalTime{2003, 2, 14, 5, 9, 41, 0, 0});
    plat::set_clock(clock);
    // The mixed spellings here and below show that yes and no are read in any case.
    ini("[Data Collection]\nDoFloppyDataCollection=no\nDoKLGDataCollection=YES\n");
    serial("AB123456");
    DiskDataLog log(&page);
    EXPECT_FALSE(log.WritesDiskette());
    EXPECT_TRUE(log.WritesEventLog());
    // Eight fail lines make a text of 13 + 8 * 33 = 277 characters: two chunks.
    const DataCollectionFailure failure{860001, 7};
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(log.WriteRecord(DiskDataLog::kFail, 1, 0, &failure));
    ASSERT_EQ(log.Text().size(), 277u);
    EXPECT_TRUE(log.IsWritten());
    EXPECT_FALSE(fs::exists(file("drives/a")));

    // The last write sent the whole text again.
    ASSERT_GE(health->written_records.size(), 2u);
    // The last write sent two records, so they are the last two kept. A record is its chunk plus
    // 30 bytes: 28 before the text and 2 after. The 277 characters split into 228 and 49, giving
    // records of 258 and 79 bytes.
    const auto& first = health->written_records[health->written_records.size() - 2];
    const auto& second = health->written_records.back();
    ASSERT_EQ(first.size(), 228u + 30u);
    ASSERT_EQ(second.size(), 49u + 30u);
    // Reads a 16-bit value stored low byte first.
    auto u16 = [](const std::vector<uint8_t>& r, size_t at) { return uint16_t(r[at] | r[at + 1] << 8); };
    EXPECT_EQ(u16(first, 0), 258);
    EXPECT_EQ(u16(first, 2) | u16(first, 4), 0);
    EXPECT_EQ(first[6], 1);
    EXPECT_EQ(first[7], 2);
    EXPECT_EQ(u16(first, 8), 15);
    EXPECT_EQ(u16(first, 10), 5) << "a diskette file name is data kind 5";
    // The year 2003 is stored as 1 and 3 and February as 1, counted from zero; then come day 14,
    // hour 9 and minute 41. The same stamp stands twice in the record.
    const std::vector<uint8_t> stamp = {1, 3, 1, 14, 9, 41};
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 12, first.begin() + 18), stamp);
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 18, first.begin() + 24), stamp);
    EXPECT_EQ(u16(first, 24), 1);
    // Each chunk is followed by its terminator and a spare zero.
    EXPECT_EQ(std::string(first.begin() + 28, first.end() - 2) + std::string(second.begin() + 28, second.end() - 2),
              log.Text());
    EXPECT_EQ(first[256] | first[257] | second[77] | second[78], 0);
    const auto& request = health->event_log_requests.back();
    // The request carries its command at offset 0 and the record's length at offset 8; 79 is the
    // second chunk's record.
    uint32_t command = 0, length = 0;
    std::memcpy(&command, request.data(), 4);
    std::memcpy(&length, request.data() + 8, 4);
    EXPECT_EQ(command, 0xE800u);
    EXPECT_EQ(length, 79u);

    // The driver failing: its box, and the line counts as not written.
    health->fail_status = 0xC0000001;
    boxes.clear();
    // The collection section is repeated because ini() replaces the file, and without it the
    // diskette would be on again.
    ini("[Diagnostics]\nInfFloppyRetries=1\n[Data Collection]\nDoFloppyDataCollection=No\nDoKLGDataCollection=Yes\n");
    EXPECT_FALSE(log.WriteRecord(DiskDataLog::kPass, 1, 0));
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: Unable to write to KLG log."});
}

TEST_F(DiskDataLogTest, RecordKindsFollowTheFileName) {
    const struct {
        const char* name;
        uint16_t kind;
    } cases[] = {{"sn.txt", 1}, {"DATALOG.TMP", 2}, {"datalog.cfg", 3}, {"Flags.Flg", 4}, {"a:3456.inf", 5}};
    for (const auto& c : cases) {
        uint8_t record[kDataLogRecordSize];
        // Filled with a nonzero byte first, so a zero at the end proves that the builder cleared
        // the whole record.
        std::memset(record, 0xCC, sizeof record);
        DiskDataLog::BuildEventLogRecord(record, "abc", 3, c.name);
        // Names match in any case, and one that is not listed, such as the diskette file, gets
        // kind 5. Reading the low byte is enough for these values.
        EXPECT_EQ(record[10], c.kind) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 28)), "abc");
        EXPECT_EQ(record[kDataLogRecordSize - 1], 0) << "zero-filled";
    }
}

TEST_F(DiskDataLogTest, AFullTextTakesNoMoreLines) {
    diskette();
    serial("AB123456");
    DiskDataLog log(&page);
    const DataCollectionFailure failure{1, 1};
    for (int i = 0; i < 200; ++i) log.WriteRecord(DiskDataLog::kFail, 1, 0, &failure);
    EXPECT_LT(log.Text().size(), DiskDataLog::kTextSize);
    // A line that does not fit is left out whole, never cut, so the text still ends with a line
    // end. Refused lines leave the file equal to the text and the log still marked as written.
    EXPECT_EQ(log.Text().back(), '\n');
    EXPECT_EQ(vsltest::ReadFile(file("drives/a/3456.inf")), log.Text());
    EXPECT_TRUE(log.IsWritten());
}

}  // namespace
