// The Error page's model: counting and listing errors, the warning memory,
// "errors.log" across a restart and when damaged, the remote report, the
// fail codes, the details text and front-end errors from the program's table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "error_page.h"
#include "error_record.h"
#include "front_end_session.h"
#include "platform/debug.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

// The largest single allocation while watched: what a load costs in memory.
namespace {
// Switched on just around the call being measured, so allocations made by the test around it do
// not count.
std::atomic<bool> g_watch_allocations{false};
std::atomic<size_t> g_largest_allocation{0};
}  // namespace

namespace {
void* watched_allocation(size_t size) noexcept {
    if (g_watch_allocations.load(std::memory_order_relaxed)) {
        size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
        // Raises the maximum without a lock. A failed exchange reloads seen with the value another
        // thread stored, and the loop ends once that value is at least size.
        while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which operator new would take for a failure, so a request for 0
    // bytes asks for 1.
    return std::malloc(size ? size : 1);
}
}  // namespace

// Every form, so that the sanitizer sees one allocator on both sides.
void* operator new(size_t size) {
    // The plain form must throw instead of returning null, while the nothrow forms hand the null
    // on.
    if (void* p = watched_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return watched_allocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return watched_allocation(size); }
// GCC takes the replaced pairs for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A view that records what the page asked of it.
struct RecordingView : ErrorPageView {
    // Calls are kept in order as short texts, so a test can check the sequence as well as the
    // number of calls.
    std::vector<std::string> calls;
    // The answer given by ShowErrorPrompt. While it is false the page has to fall back to a
    // message box.
    bool promptWorks = false;
    std::string prompt;
    // Without a value, AskSaveFileName answers as if the user had cancelled.
    std::optional<std::string> saveName;
    void EntryAdded(int32_t i) override { calls.push_back("added " + std::to_string(i)); }
    void EntryCountChanged(int32_t i) override { calls.push_back("count " + std::to_string(i)); }
    void ListRebuilt() override { calls.push_back("rebuilt"); }
    void SelectEntry(int32_t i) override { calls.push_back("select " + std::to_string(i)); }
    void EnableDetails(bool on) override { calls.push_back(on ? "details on" : "details off"); }
    bool ShowErrorPrompt(const std::string& text) override {
        // The text is kept apart from calls, so a prompt does not disturb comparisons of the call
        // list.
        prompt = text;
        return promptWorks;
    }
    std::optional<std::string> AskSaveFileName(const std::string& initial) override {
        calls.push_back("ask " + initial);
        return saveName;
    }
};

// Gives a test a page with its own session and recording view, at end-user level, with message
// boxes caught instead of shown. TearDown undoes what reaches beyond the fixture: the box hook,
// the user level and the queue of front-end failures.
class ErrorPageTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        savedLevel_ = GetUserLevelEx("VSLDIAG.EXE");
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_END_USER);
        session.settings.programTitle = "Diagnostics Title";
        // The hook captures this, so TearDown has to remove it before the fixture is destroyed.
        plat::set_message_box_hook([this](uint32_t, const std::string& t, const std::string& c, uint32_t f) {
            boxes.push_back({t, c, f});
            return plat::kIdOk;
        });
        page.SetLinks(links());
    }
    void TearDown() override {
        plat::set_message_box_hook({});
        SetUserLevelEx("VSLDIAG.EXE", savedLevel_);
        // Takes failures off the queue until none is left, so that one test's failures are not
        // reported by the next.
        while (GetFrontEndFailure(nullptr, nullptr, nullptr, nullptr, nullptr) > 0) {
        }
    }

    // Records 0 and 1 of the dispatcher are two tests.
    static ErrorPageLinks links() {
        ErrorPageLinks l;
        l.recordInfo = [](int32_t record, ErrorRecordInfo* info) {
            // Any other record number is refused, including -1, which the tests pass for errors of
            // the front end itself.
            if (record < 0 || record > 1) return false;
            info->testDescription = record == 0 ? "Memory: Walk Test" : "Disk: Read Test";
            info->testName = record == 0 ? "Walk Test" : "Read Test";
            info->deviceName = record == 0 ? "Memory" : "Disk 0";
            info->keyword = record == 0 ? "MEMWALK" : "DSKREAD";
            return true;
        };
        return l;
    }
    // The caller owns the record. Tests pass e.get() to the page and may destroy the record while
    // the page still shows its entry.
    static std::unique_ptr<ZVXErrorClass> error(uint16_t a, uint16_t b, uint16_t c, int32_t number,
                                                const char* text = "Stuck bit") {
        auto e = std::make_unique<ZVXErrorClass>(a, b, c);
        e->SetDescription(text);
        e->SetErrorNumber(number);
        e->SetRecommendedAction("Replace the part");
        return e;
    }

    struct Box {
        std::string text, caption;
        uint32_t flags;
    };
    std::vector<Box> boxes;
    RecordingView view;
    FrontEndSession session;
    // Declared after view and session because it is built from both: members are constructed in
    // this order and destroyed in reverse.
    ZVXErrorTabItem page{session, &view};

private:
    uint32_t savedLevel_ = 0;
};

TEST_F(ErrorPageTest, TheSameErrorOfATestIsCountedAndAnotherTestGetsItsOwnEntry) {
    const auto e = error(3, 14, 7, 860001);
    for (int i = 0; i < 3; ++i) page.AddError(0, e.get());
    page.AddError(1, e.get());
    const auto other = error(3, 14, 8, 860002, "Other fault");
    page.AddError(0, other.get());
    page.AddError(-1, other.get());

    // An entry is found by test and error together. Record 0 with the first error, record 1 with
    // the same error, record 0 with the other one and the front end with the other one make 4
    // entries, while the occurrences add up to 3 + 1 + 1 + 1 = 6.
    ASSERT_EQ(page.EntriesUsed(), 4);
    EXPECT_EQ(page.ErrorCount(), 6);
    EXPECT_TRUE(page.HasErrors());
    const ZVXErrorEntry* first = page.Entry(0);
    EXPECT_EQ(first->count, 3);
    EXPECT_EQ(first->details.size(), 3u);
    EXPECT_EQ(first->testDescription, "Memory: Walk Test");
    // The three code parts are joined in decimal: 3 * 1,000,000 + 14 * 1,000 + 7 = 3014007. The
    // list shows this padded to nine digits, as 003014007.
    EXPECT_EQ(first->code, 3014007);
    EXPECT_EQ(page.Entry(1)->testDescription, "Disk: Read Test");
    EXPECT_EQ(page.Entry(3)->testDescription, "Front End");
    EXPECT_EQ(page.Entry(4), nullptr);
    EXPECT_EQ(page.ColumnTexts(0, false), (std::vector<std::string>{"Memory: Walk Test", "Stuck bit", "3", "003014007"}));
    // With true, the error number gets a column of its own before the code, matching the fourth
    // heading checked below.
    EXPECT_EQ(page.ColumnTexts(0, true),
              (std::vector<std::string>{"Memory: Walk Test", "Stuck bit", "3", "860001", "003014007"}));
    EXPECT_EQ(ZVXErrorTabItem::ColumnHeadings(false).size(), 4u);
    EXPECT_EQ(ZVXErrorTabItem::ColumnHeadings(true)[3], "mfg error");
    // The list learned of each new entry and each new count.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "count 0"), 2);
    EXPECT_EQ(view.calls[1], "added 0");
    EXPECT_EQ(view.calls[2], "select 0");
}

TEST_F(ErrorPageTest, AWarningIsListedButNotCountedAndIsRemembered) {
    int32_t number = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(page.GetLastWarning(&number, &byte));
    auto w = error(100, 2, 3, 420055, "Fan slow");
    w->AddUnsignedItem("Warning", 0, 1, 0);
    w->AddUnsignedItem("Post Error Byte", 0, 0x1A5, 1);
    page.AddError(0, w.get());
    // The warning takes a slot in the list, yet neither ErrorCount nor HasErrors sees it.
    EXPECT_EQ(page.EntriesUsed(), 1);
    EXPECT_EQ(page.ErrorCount(), 0);
    EXPECT_FALSE(page.HasErrors());
    ASSERT_TRUE(page.GetLastWarning(&number, &byte));
    EXPECT_EQ(number, 420055);
    // The item's value is cut to its low byte: 0x1A5 becomes 0xA5.
    EXPECT_EQ(byte, 0xA5);
    // A "Post Error Byte" that is not of the unsigned kind gives 0.
    auto signedByte = error(100, 2, 4, 420056);
    signedByte->AddUnsignedItem("Warning", 0, 1, 0);
    signedByte->AddValueItem("Post Error Byte", 0, 7);
    page.AddError(0, signedByte.get());
    ASSERT_TRUE(page.GetLastWarning(&number, &byte));
    // The later warning replaces the remembered one, both its number and its byte.
    EXPECT_EQ(number, 420056);
    EXPECT_EQ(byte, 0);
}

TEST_F(ErrorPageTest, OccurrencesPastFiftyAreCountedWithoutTextsAndAFullListStillCounts) {
    const auto e = error(1, 1, 1, 1);
    for (int i = 0; i < 52; ++i) page.AddError(0, e.get());
    EXPECT_EQ(page.Entry(0)->count, 52);
    // The count goes on to 52, but detail texts stop at 50 for an entry.
    EXPECT_EQ(page.Entry(0)->details.size(), 50u);
    for (uint16_t i = 0; i < 200; ++i) {
        const auto d = error(2, 0, i, i);
        page.AddError(1, d.get());
    }
    // One slot is already taken, so 199 of the 200 new errors fit. The last one gets no entry but
    // still raises the total to 52 + 200 = 252.
    EXPECT_EQ(page.EntriesUsed(), 200);
    EXPECT_EQ(page.ErrorCount(), 52 + 200);
    // Full: a known error is neither found nor listed, but counted.
    page.AddError(0, e.get());
    EXPECT_EQ(page.Entry(0)->count, 52);
    EXPECT_EQ(page.ErrorCount(), 253);
    const std::string log = vsltest::ReadFile(file("errors.log"));
    // A search limited to position 0 is a starts-with check. The header holds the entries used and
    // the total of errors, so the file keeps the 253 even though the entries do not add up to it.
    EXPECT_EQ(log.rfind("200 253 \r\n", 0), 0u);
}

TEST_F(ErrorPageTest, ErrorsLogCarriesTheListAcrossARestart) {
    const auto e = error(3, 14, 7, 860001);
    page.AddError(0, e.get());
    page.AddError(0, e.get());
    auto w = error(100, 1, 1, 5);
    w->AddUnsignedItem("Warning", 0, 1, 0);
    page.AddError(-1, w.get());

    const std::string log = vsltest::ReadFile(file("errors.log"));
    // The header counts 2 entries and 2 errors: the first entry occurred twice, and the warning
    // adds an entry but no error. An entry then gives test, description, count, code and error
    // number, one to a line, followed by its detail texts.
    EXPECT_EQ(log.rfind("2 2 \r\nMemory: Walk Test\r\nStuck bit\r\n2\r\n3014007\r\n860001\r\nError:\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n------------------------\r\n"), std::string::npos);

    // A second view keeps the calls made by Build apart from those the first page made while
    // adding.
    RecordingView restartedView;
    ZVXErrorTabItem restarted(session, &restartedView);
    restarted.Build();
    ASSERT_EQ(restarted.EntriesUsed(), 2);
    EXPECT_EQ(restarted.ErrorCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(restarted.ColumnTexts(i, true), page.ColumnTexts(i, true));
        ASSERT_EQ(restarted.Entry(i)->details.size(), page.Entry(i)->details.size());
        // The detail texts cannot be compared as they stand, because loading drops their blank
        // lines.
        for (size_t d = 0; d < page.Entry(i)->details.size(); ++d) {
            // Rebuilt from its non-empty lines, each ending in CR LF.
            std::string expected;
            std::istringstream lines(page.Entry(i)->details[d]);
            for (std::string line; std::getline(lines, line);) {
                // getline splits at LF and leaves the CR on the line, so it is removed before the
                // test for an empty line.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) expected += line + "\r\n";
            }
            EXPECT_EQ(restarted.Entry(i)->details[d], expected);
        }
    }
    EXPECT_EQ(restartedView.calls, (std::vector<std::string>{"rebuilt", "select 0"}));
    EXPECT_FALSE(fs::exists(file("errors.bad")));

    // Clear empties the list and the file.
    restarted.Clear();
    EXPECT_EQ(restarted.EntriesUsed(), 0);
    EXPECT_EQ(vsltest::ReadFile(file("errors.log")), "0 0 \r\n");
    ZVXErrorTabItem empty(session, &restartedView);
    // The view already holds calls from Build and Clear of the other page; without this the
    // comparison below would fail.
    restartedView.calls.clear();
    empty.Build();
    // With no entry to select, Build turns the details off instead.
    EXPECT_EQ(restartedView.calls, (std::vector<std::string>{"rebuilt", "details off"}));
}

// Each part of an error code is 16 bits wide; the largest sum is beyond 32.
TEST_F(ErrorPageTest, TheLargestErrorCodesAreKeptWholeAcrossARestart) {
    // 65535 * 1,000,000 + 65535 * 1,000 + 65535 = 65,600,600,535.
    const auto largest = error(65535, 65535, 65535, 860001);
    // 2148 is the smallest first part whose code, 2,148,000,000, no longer fits a signed 32-bit
    // number, which ends at 2,147,483,647.
    const auto first_wide = error(2148, 0, 0, 860002);
    page.AddError(0, largest.get());
    page.AddError(0, first_wide.get());
    // The repeat must find entry 0 again by its wide code, giving a count of 2 and no third entry.
    page.AddError(0, largest.get());
    ASSERT_EQ(page.EntriesUsed(), 2);
    EXPECT_EQ(page.Entry(0)->code, 65'600'600'535);
    EXPECT_EQ(page.Entry(0)->count, 2);
    EXPECT_EQ(page.Entry(1)->code, 2'148'000'000);
    // Nine digits are a minimum width, so a ten-digit code is shown whole.
    EXPECT_EQ(page.ColumnTexts(1, false).back(), "2148000000");
    EXPECT_NE(FormatErrorReportText(*largest, 0, links(), &session).find("error code: 65600600535"), std::string::npos);
    ZVXErrorTabItem restarted(session);
    EXPECT_TRUE(restarted.LoadFromFile());
    ASSERT_EQ(restarted.EntriesUsed(), 2);
    EXPECT_EQ(restarted.Entry(0)->code, 65'600'600'535);
    EXPECT_EQ(restarted.Entry(1)->code, 2'148'000'000);
}

TEST_F(ErrorPageTest, LoadingErrorsLogTakesMemoryAfterItsSizeNotTheReadLimit) {
    const auto e = error(3, 14, 7, 860001);
    page.AddError(0, e.get());
    const size_t size = fs::file_size(file("errors.log"));
    ZVXErrorTabItem restarted(session);
    // The maximum is reset before watching begins and watching ends before the checks, so just the
    // load is measured.
    g_largest_allocation = 0;
    g_watch_allocations = true;
    const bool loaded = restarted.LoadFromFile();
    g_watch_allocations = false;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(restarted.EntriesUsed(), 1);
    // The allowance is 1 MiB above the file's size. It leaves room for buffers but fails if a load
    // reserves one large block whatever the file holds.
    EXPECT_LT(g_largest_allocation.load(), size + (1u << 20));
}

// Found by fuzz_errors_log: a NUL or a lone CR inside a text was kept on
// load, and the next save cut the text at the NUL or made the CR a blank, so
// the file reloaded differently.
TEST_F(ErrorPageTest, TextsOfErrorsLogLoadAsASaveWritesThem) {
    // The length 94 is given because the text contains NUL characters; without it the string would
    // end at the first one. The unnamed stream closes at the end of the statement, so the file is
    // complete before it is loaded.
    std::ofstream(file("errors.log"), std::ios::binary)
        << std::string("1 1 \r\nMemory: Wal\0k Test\r\nStuck\r bit\r\n1\r\n3014007\r\n860001\r\nfirst\r\0x\r\n"
                       "------------------------\r\n", 94);
    ZVXErrorTabItem loaded(session);
    EXPECT_TRUE(loaded.LoadFromFile());
    ASSERT_EQ(loaded.EntriesUsed(), 1);
    // The description ends at the NUL, so the rest of that line is dropped.
    EXPECT_EQ(loaded.Entry(0)->testDescription, "Memory: Wal");
    // The lone CR becomes a blank next to the one already there, hence two blanks.
    EXPECT_EQ(loaded.Entry(0)->errorDescription, "Stuck  bit");
    ASSERT_EQ(loaded.Entry(0)->details.size(), 1u);
    EXPECT_EQ(loaded.Entry(0)->details[0], "first\r\n");
    // Saving what was loaded and loading it again must change nothing, which the checks on the
    // second page confirm.
    ASSERT_TRUE(loaded.SaveToFile(kErrorsLogFile));
    ZVXErrorTabItem again(session);
    EXPECT_TRUE(again.LoadFromFile());
    ASSERT_EQ(again.EntriesUsed(), 1);
    EXPECT_EQ(again.Entry(0)->testDescription, "Memory: Wal");
    EXPECT_EQ(again.Entry(0)->errorDescription, "Stuck  bit");
    EXPECT_EQ(again.Entry(0)->details, loaded.Entry(0)->details);
}

TEST_F(ErrorPageTest, ALineBreakInADescriptionBreaksNeitherFile) {
    session.settings.options.remoteMode = true;
    // Both files hold one value to a line, so a raw line break would shift what follows it. CR and
    // LF each turn into a blank, which gives the two blanks expected below.
    const auto e = error(3, 14, 7, 860001, "Two\r\nlines");
    page.AddError(0, e.get());
    page.AddError(1, e.get());
    ZVXErrorTabItem restarted(session);
    EXPECT_TRUE(restarted.LoadFromFile());
    ASSERT_EQ(restarted.EntriesUsed(), 2);
    // The second entry is checked because a stray line break in the first would move its fields
    // out of place.
    EXPECT_EQ(restarted.Entry(1)->errorDescription, "Two  lines");
    EXPECT_FALSE(fs::exists(file("errors.bad")));
    char value[64] = {};
    // Keys in the remote report begin with the entry's number counted from 1, so this is entry 1
    // of the page.
    ASSERT_TRUE(GetSavedRemoteItem("Error List", "2Description", value, sizeof value, "VN_RERR.INI"));
    EXPECT_STREQ(value, "Two  lines");
}

// A damaged "errors.log" is kept as "errors.bad" and the list begins empty:
// no error is counted that the list does not show, so a station that must
// clear the Error page before a run is not refused for ever.
TEST_F(ErrorPageTest, ADamagedErrorsLogIsKeptAsACopyAndTheListBeginsEmpty) {
    // Holds an entry with count 2 and two detail texts; whole2 holds one with count 1 and one
    // text. Together they fit the header "2 3", so a case can damage one thing at a time.
    const std::string whole1 = "Memory: Walk Test\r\nStuck bit\r\n2\r\n3014007\r\n860001\r\nfirst\r\n"
                               "------------------------\r\nsecond\r\n------------------------\r\n";
    const std::string whole2 = "Front End\r\nNo floppy\r\n1\r\n14004001\r\n860938\r\none\r\n"
                               "------------------------\r\n";
    struct Case {
        const char* name;
        std::string content;
    };
    // The numbers are chosen against the limits: 5 entries are announced where 2 are written, and
    // 201 is one more than the 200 slots of the list.
    const Case cases[] = {
        {"cut inside a detail text", "2 3 \r\n" + whole1 + whole2.substr(0, whole2.size() - 20)},
        {"cut inside a number", "2 3 \r\n" + whole1 + "Front End\r\nNo floppy\r\n1\r\n1400"},
        {"a count that is no number", "2 3 \r\n" + whole1 + "Front End\r\nNo floppy\r\nx\r\n1\r\n2\r\n"},
        {"a zero count", "1 3 \r\nFront End\r\nNo floppy\r\n0\r\n1\r\n2\r\n"},
        {"more entries announced than written", "5 3 \r\n" + whole1 + whole2},
        {"more entries than slots", "201 3 \r\n" + whole1},
        {"a header without numbers", "garbage\r\n" + whole1},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file("errors.log"), std::ios::binary) << c.content;
        // Removes the copy left by the previous case, so the one read below must come from this
        // load.
        fs::remove(file("errors.bad"));
        ZVXErrorTabItem loaded(session);
        EXPECT_FALSE(loaded.LoadFromFile());
        // Entries read before the damage are dropped too: several cases begin with a whole first
        // entry and still end with none.
        EXPECT_EQ(loaded.EntriesUsed(), 0);
        EXPECT_EQ(loaded.ErrorCount(), 0);
        EXPECT_FALSE(loaded.HasErrors());
        // The copy must match the damaged file byte for byte.
        EXPECT_EQ(vsltest::ReadFile(file("errors.bad")), c.content);
        EXPECT_EQ(vsltest::ReadFile(file("errors.log")), "0 0 \r\n");
        ZVXErrorTabItem again(session);
        // The refused load has already put an empty list in place of the damaged file, so the next
        // start loads without complaint.
        EXPECT_TRUE(again.LoadFromFile());
        EXPECT_FALSE(again.HasErrors());
    }
    // A whole file without its last line end still loads.
    std::ofstream(file("errors.log"), std::ios::binary) << "1 1 \r\n" << whole2.substr(0, whole2.size() - 2);
    // The CR LF after the last separator is missing here; the end of the file ends that line just
    // as well.
    ZVXErrorTabItem unterminated(session);
    EXPECT_TRUE(unterminated.LoadFromFile());
    EXPECT_EQ(unterminated.EntriesUsed(), 1);
    EXPECT_EQ(unterminated.ErrorCount(), 1);
}

TEST_F(ErrorPageTest, RemoteReportsAreWrittenInRemoteModeOnly) {
    const auto e = error(3, 14, 7, 860001);
    page.AddError(0, e.get());
    char value[64] = {};
    // The error above was added before remote mode was on, so no report exists yet.
    EXPECT_FALSE(GetSavedRemoteItem("Error List", "NumberOfErrors", value, sizeof value, "VN_RERR.INI"));

    session.settings.options.remoteMode = true;
    page.AddError(0, e.get());
    page.AddError(-1, e.get());
    auto item = [&](const char* key) {
        // The buffer is shared by all lookups, so it is emptied before each one.
        value[0] = '\0';
        return GetSavedRemoteItem("Error List", key, value, sizeof value, "VN_RERR.INI") ? std::string(value)
                                                                                        : std::string("(none)");
    };
    // Three errors have been added by now, yet the value is 2. The repeat of the first error has
    // no numbered block of its own, so the front-end error is number 2.
    EXPECT_EQ(item("NumberOfErrors"), "2");
    EXPECT_EQ(item("1Device"), "Memory");
    EXPECT_EQ(item("1Keyword"), "MEMWALK");
    EXPECT_EQ(item("1Description"), "Stuck bit");
    // The report's error number is the joined code without padding, not the 860001 of the record.
    EXPECT_EQ(item("1ErrorNumber"), "3014007");
    EXPECT_EQ(item("1Recommended Action"), "Replace the part");
    // A front-end error names no device or keyword.
    EXPECT_EQ(item("2Device"), "(none)");
    EXPECT_EQ(item("2Keyword"), "(none)");
    EXPECT_EQ(item("2ErrorNumber"), "3014007");
}

TEST_F(ErrorPageTest, FailCodesStayInsideTheBuffer) {
    const auto a = error(1, 0, 1, 42);
    const auto b = error(1, 0, 2, 860938);
    page.AddError(0, a.get());
    page.AddError(0, a.get());
    page.AddError(0, b.get());
    char text[64] = "SN1";
    // The result is the number of different fail codes, 2, while the text gives the number of
    // occurrences, 2 + 1 = 3.
    EXPECT_EQ(page.AppendFailCodes(text, sizeof text), 2);
    // Error numbers are padded to six digits, so 42 appears as 000042.
    EXPECT_STREQ(text, "SN1\t# fails:  3\tfail:000042\tfail:860938");
    char small[20] = "SN1";
    EXPECT_EQ(page.AppendFailCodes(small, sizeof small), 2);
    // The text up to the total takes 15 characters plus the ending NUL. Another code needs 12
    // more, which 20 bytes cannot hold, so it is left out whole and not cut. The result still says
    // 2.
    EXPECT_STREQ(small, "SN1\t# fails:  3");
    char tiny[8] = "SN1";
    page.AppendFailCodes(tiny, sizeof tiny);
    // Not even the total fits into 8 bytes, so the text stays as it was.
    EXPECT_STREQ(tiny, "SN1");
}

TEST_F(ErrorPageTest, TheReportTextFollowsTheUserLevel) {
    auto e = error(3, 14, 7, 860001);
    e->AddUnsignedItem("Address", 0, 0x1F, 1);
    e->AddTextItem("Bank 2");
    std::string text = FormatErrorReportText(*e, -1, links(), &session);
    // At end-user level the report gives the joined code. Record -1 has no test name, so the line
    // starts directly with "test failed".
    EXPECT_EQ(text.rfind("Error:\r\n   test failed, error code: 003014007\r\n   Stuck bit\r\n   Time of Error: ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\r\nDiagnostics Title\r\nRecommended Action:\r\n   Replace the part\r\nError Details:"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n   Bank 2  "), std::string::npos);
    // From this level on the line shows the error number 860001 instead of the code; the name
    // "Walk Test" comes from passing record 0.
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_LINE);
    text = FormatErrorReportText(*e, 0, links(), &session);
    EXPECT_EQ(text.rfind("Error:\r\n   Walk Test:test failed, error code: 860001\r\n", 0), 0u) << text;
}

TEST_F(ErrorPageTest, FrontEndErrorsAreDescribedFromTheProgramsTable) {
    // The record carries just its code; description, error number and recommended action are
    // filled in by ReportError from the table.
    ZVXErrorClass floppy(14, 4, 1);
    // The result is 0 when the prompt could not be shown and the box was used, and 1 when the
    // prompt worked.
    EXPECT_EQ(ReportError(&page, &floppy), 0);
    ASSERT_EQ(page.EntriesUsed(), 1);
    EXPECT_EQ(page.Entry(0)->testDescription, "Front End");
    EXPECT_EQ(page.Entry(0)->errorDescription, "Unable to write floppy inf file");
    EXPECT_EQ(page.Entry(0)->errorNumber, 860938);
    EXPECT_STREQ(floppy.GetRecommendedAction(), "Make sure floppy disk is in disk drive");
    // Without a prompt window the text goes to a system-modal box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Test failed");
    EXPECT_EQ(boxes[0].text, view.prompt);
    EXPECT_NE(boxes[0].text.find("error code: 014004001"), std::string::npos);

    view.promptWorks = true;
    // No table row has this code. The error is still listed, and its description names the three
    // parts that were looked up.
    ZVXErrorClass unknown(14, 77, 77);
    EXPECT_EQ(ReportError(&page, &unknown), 1);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(page.EntriesUsed(), 2);
    EXPECT_EQ(page.Entry(1)->testDescription, "Front End");
    EXPECT_NE(page.Entry(1)->errorDescription.find("No Entry in Resource Table for error 14,77,77"), std::string::npos);
}

TEST_F(ErrorPageTest, QueuedFrontEndFailuresBecomeErrors) {
    // The fourth argument comes out as the "Actual" line and the fifth as the "Expected" line of
    // the details.
    ReportFrontEndFailure(90, 1, 52, "found nothing", "C:\\windows\\model.ini");
    ReportFrontEndFailure(90, 1, 54, "", "");
    view.promptWorks = true;
    // Turns the queued failures into entries in the order they were reported, so entry 0 is the
    // missing base file.
    page.ReportFrontEndFailures();
    ASSERT_EQ(page.EntriesUsed(), 2);
    EXPECT_EQ(page.Entry(0)->errorDescription, "Base File Missing");
    const std::string& details = page.Entry(0)->details[0];
    EXPECT_NE(details.find("Expected: C:\\windows\\model.ini"), std::string::npos) << details;
    EXPECT_NE(details.find("Actual:   found nothing"), std::string::npos);
    EXPECT_EQ(page.Entry(1)->details[0].find("Expected"), std::string::npos);
}

TEST_F(ErrorPageTest, DetailsTextAddsTheRepairHistoryAndTheSupplementaryAction) {
    const auto e = error(3, 14, 7, 860001);
    page.AddError(0, e.get());
    EXPECT_EQ(page.BuildDetailsText(1), "");
    // Lines are looked up by the error number in front; action, description, part number and
    // quantity follow, separated by blanks.
    std::ofstream(file("factdata.txt")) << "860001 Replaced DIMM 123-456 2\n860002 Other x y 1\n860001 short\n";
    // A line of ## and an error number opens a section that runs to the next such line. Error
    // 860001 therefore gets the two lines in the middle and nothing from its neighbours.
    std::ofstream(file("flddata.txt")) << "##860000\nnot this\n##860001\nReseat the module\nRun again\n##860002\nno\n";
    std::string text = page.BuildDetailsText(0);
    // The page's own detail text comes first and the added sections follow it.
    EXPECT_EQ(text.rfind(page.Entry(0)->details[0] + "\r\n\r\n\r\n\r\nSupplementary Recommended Action\r\n\r\n", 0), 0u);
    EXPECT_EQ(text.find("Factory Repair History"), std::string::npos) << "factory levels only";
    EXPECT_NE(text.find("Reseat the module\r\nRun again\r\n"), std::string::npos);
    EXPECT_EQ(text.find("not this"), std::string::npos);

    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_DEBUG);
    text = page.BuildDetailsText(0);
    // The fields are joined by tabs, with the quantity right-aligned in six places.
    EXPECT_NE(text.find("Factory Repair History\r\nAction\tDescription\tPart Number\tQuantity\r\n\r\n"
                        "Replaced\tDIMM\t123-456\t     2\r\n"),
              std::string::npos)
        << text;
    fs::remove(file("flddata.txt"));
    // Opening the file this way replaces its contents, so no line for 860001 is left. The history
    // then says so, while the supplementary section disappears together with its file.
    std::ofstream(file("factdata.txt")) << "999999 a b c 1\n";
    text = page.BuildDetailsText(0);
    EXPECT_NE(text.find("No records found for failcode.\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Supplementary"), std::string::npos);
}

TEST_F(ErrorPageTest, SaveAsWritesTheListWhereTheUserChose) {
    const auto e = error(3, 14, 7, 860001);
    page.AddError(0, e.get());
    page.SaveAs();  // cancelled
    // The cancelled request still proposes errors.txt, and no further call to the view follows it.
    EXPECT_EQ(view.calls.back(), "ask errors.txt");
    view.saveName = "saved.txt";
    page.SaveAs();
    // Both files are written in the same form, and the page had already saved errors.log when the
    // error was added.
    EXPECT_EQ(vsltest::ReadFile(file("saved.txt")), vsltest::ReadFile(file("errors.log")));
}

}  // namespace
