// The board, clock, preinstall file, CMOS and event log items.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "insp_board_items.h"
#include "insp_fixture.h"
#include "insp_raw_items.h"
#include "outside/health_standin.h"
#include "zvx_util.h"

namespace insptest {
namespace {

namespace fs = std::filesystem;

TEST(RevisionLetters, SkipTheLettersThatReadAsDigitsAndEndInXX) {
    const std::pair<int, const char*> cases[] = {{0, "A"},   {1, "A"},   {2, "B"},   {8, "H"},  {9, "J"},
                                                 {14, "P"},  {15, "R"},  {17, "W"},  {18, "Y"}, {19, "AA"},
                                                 {27, "AJ"}, {31, "AN"}, {32, "XX"}, {255, "XX"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(insp::revision_letters(static_cast<uint8_t>(n)), text) << n;
}

TEST_F(InspTest, TheReferenceBoardShowsItsAssetTagAndChassis) {
    use_machine();
    insp::add_asset_tag(sink_);
    insp::add_chassis_serial(sink_);
    insp::add_temperature(sink_);
    EXPECT_EQ(sink_.value("Asset Tag"), "ASSET-0042");
    EXPECT_EQ(sink_.value("System serial number"), "VSL0042");
    // The reference's ROM has no temperature status service.
    EXPECT_FALSE(sink_.has("Temperature"));
    // The asset tag and serial number are in the System category's detail only.
    for (const Line& l : sink_.lines) {
        // The value checks above fail when either label is absent, so this loop cannot pass merely
        // because it found nothing.
        if (l.label == "Asset Tag" || l.label == "System serial number") {
            EXPECT_EQ(l.mask, 3u);
            EXPECT_EQ(l.detail, 1u);
        }
    }
}

class PreinstallFile : public InspTest {
protected:
    // Writes a file of exactly the given size to the folder that stands for drive C:, runs the
    // step and returns its lines. It may be called repeatedly in one test because it overwrites
    // the file and clears the sink's lines first.
    std::vector<std::string> dump(size_t size) {
        const fs::path folder = fs::path(dir()) / "drives" / "c" / "SYSTEM.SAV";
        fs::create_directories(folder);
        std::string text(size, 'x');
        // A size below 5 cuts the first line short, so 3 would give "LIN" and the file still has
        // the size asked for.
        if (size) text.replace(0, std::min<size_t>(size, 5), std::string("LINE\n").substr(0, std::min<size_t>(size, 5)));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the step opens the file. Binary mode keeps the line feed as one byte.
        std::ofstream(folder / "INFO.BOM", std::ios::binary) << text;
        sink_.lines.clear();
        insp::add_preinstall_file(sink_);
        return sink_.texts();
    }
};

TEST_F(PreinstallFile, IsShownUpTo63488BytesAndNamedLargerFromOneByteMore) {
    auto shown = dump(63488);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "***** Dump of C:\\SYSTEM.SAV\\INFO.BOM (63488 Bytes) *****");
    // The date is that of the file just written and differs on each run, so only the fixed start
    // of the line is compared.
    EXPECT_EQ(shown[1].rfind("***** Last modified on: ", 0), 0u) << shown[1];
    EXPECT_EQ(shown[2].size(), 63488u);
    EXPECT_EQ(shown[2].rfind("LINE\nxx", 0), 0u);

    auto larger = dump(63489);
    // One byte over the limit still gives three lines: the heading with the true size and the date
    // stay, and only the contents give way to the message.
    ASSERT_EQ(larger.size(), 3u);
    EXPECT_EQ(larger[0], "***** Dump of C:\\SYSTEM.SAV\\INFO.BOM (63489 Bytes) *****");
    EXPECT_EQ(larger[2], "File is larger than 63,488 bytes and can not be displayed");
}

TEST_F(InspTest, WithoutThePreinstallFileNothingIsRegistered) {
    insp::add_preinstall_file(sink_);
    EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(InspTest, TheCmosDumpShowsFourRowsWithTheAlarmAreaHidden) {
    // The 16 values fill 30h to 3Fh. 33 at 32h is replaced by the century, 20, and the ten from 77
    // at 36h onwards show as XX.
    use_machine("cmos 0x30 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01");
    insp::add_cmos_dump(sink_);
    const auto rows = sink_.texts();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "CMOS");
    // The first three rows hold the reference machine's own bytes, so only their address ranges
    // are compared.
    EXPECT_EQ(rows[1].substr(0, 15), "  00 - 0F :    ");
    EXPECT_EQ(rows[2].substr(0, 12), "  10 - 1F : ");
    EXPECT_EQ(rows[3].substr(0, 12), "  20 - 2F : ");
    // 32h is the clock's century byte.
    EXPECT_EQ(rows[4], "  30 - 3F :    11 22 20 44    55 66 XX XX    XX XX XX XX    XX XX XX XX");
    EXPECT_EQ(rows[5], "");
}

// Builds a log record with the length at offset 0, number at 2, severity at 7, class at 8, code at
// 10, the two times at 12 and 18, count at 24 and text at 28. "Fan failed" gives the length 28 +
// 10 + 1 = 39. The buffer is 64 bytes, so a description may have at most 35 characters before its
// terminator.
std::vector<uint8_t> klg_record(uint16_t cls, uint32_t number, const char* description) {
    std::vector<uint8_t> r(64, 0);
    const uint16_t length = static_cast<uint16_t>(description ? 28 + std::strlen(description) + 1 : 28);
    std::memcpy(&r[0], &length, 2);
    std::memcpy(&r[2], &number, 4);
    r[7] = 3;
    std::memcpy(&r[8], &cls, 2);
    r[10] = 0x21;
    // Each time is century, year, month, day, hour and minute, one plain binary byte each: 20, 5,
    // 12, 31, 23, 59 shows as 12/31/2005 23:59.
    const uint8_t first[] = {20, 5, 12, 31, 23, 59}, last[] = {20, 6, 1, 2, 3, 4};
    std::memcpy(&r[12], first, 6);
    std::memcpy(&r[18], last, 6);
    r[24] = 7;
    if (description) std::memcpy(&r[28], description, std::strlen(description) + 1);
    return r;
}

class EventLog : public InspTest {
protected:
    void TearDown() override {
        InspTest::TearDown();
        outside::remove_health_standin();
    }
};

TEST_F(EventLog, ShowsClasses2To32AndReadsPastTheOthers) {
    auto health = outside::install_health_standin();
    // Classes 1 and 33 lie just outside the shown range, 2 and 32 on its edges. Number 4 comes
    // after the skipped 33, which proves that reading goes on. Its class prints as 20 because the
    // code and class are shown in hexadecimal.
    health->records = {klg_record(1, 1, nullptr), klg_record(2, 2, "Fan failed"), klg_record(33, 3, nullptr),
                       klg_record(32, 4, nullptr)};
    use_machine();
    insp::add_event_log(sink_);
    const std::vector<std::string> expected = {
        "",
        "Kalder Log (KLG)",
        "  Event - Number 02, Severity 03, Class 02, Code 21, Count 07",
        "  Initial Time 12/31/2005 23:59, Last Updated 01/02/2006 03:04",
        "  Description 'Fan failed'",
        "  -------------------",
        "  Event - Number 04, Severity 03, Class 20, Code 21, Count 07",
        "  Initial Time 12/31/2005 23:59, Last Updated 01/02/2006 03:04",
        "  -------------------",
        ""};
    EXPECT_EQ(sink_.texts(), expected);
    // texts() turns a blank line into "" whatever its count, so the count of two needs its own
    // check.
    EXPECT_EQ(sink_.lines.front().blanks, 2);
}

TEST_F(EventLog, ADescriptionThatRunsPastTheRecordEndsAtItsBuffer) {
    auto health = outside::install_health_standin();
    std::vector<uint8_t> record = klg_record(2, 1, nullptr);
    record.resize(2000);
    // No terminator is left from offset 28 to the end, so the shown text can only end where the
    // record buffer does: ZVX_KLG_RECORD_SIZE less the 28 bytes before the description.
    std::fill(record.begin() + 28, record.end(), 'A');
    const uint16_t length = 2000;
    std::memcpy(&record[0], &length, 2);
    health->records = {record};
    use_machine();
    insp::add_event_log(sink_);
    EXPECT_EQ(sink_.texts()[4], "  Description '" + std::string(ZVX_KLG_RECORD_SIZE - 28, 'A') + "'");
}

TEST_F(EventLog, WithoutTheHealthDriverSaysToInstallIt) {
    use_machine();
    insp::add_event_log(sink_);
    const std::vector<std::string> expected = {"", "Kalder Log (KLG)",
                                               "  KLG data not available.  Install the health driver.", ""};
    EXPECT_EQ(sink_.texts(), expected);
}

TEST_F(EventLog, ADriverThatFailsMidwaySaysNotAllWasRead) {
    auto health = outside::install_health_standin();
    health->records = {klg_record(2, 1, nullptr)};
    // The 0 lets the reading begin and the 0x88 breaks it off, so the message has to follow a log
    // that was partly read.
    health->statuses = {0, 0x88};
    use_machine();
    insp::add_event_log(sink_);
    const auto texts = sink_.texts();
    ASSERT_GE(texts.size(), 2u);
    // The closing blank line is last, which puts the message one before it.
    EXPECT_EQ(texts[texts.size() - 2], "  Not all KLG data available.  Problem with the health driver.");
}

}  // namespace
}  // namespace insptest
