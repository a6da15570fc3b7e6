// The report text, its page layout and the report file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Label-only items give buffer lines equal to their labels.
void add_item(uint32_t category, const char* label, bool detailOnly = false) {
    DataItemRecord r{};
    r.CategoryMask = 1u << category;
    r.DetailOnly = detailOnly ? 1 : 0;
    r.Label = AddMsgEx(label);
    ASSERT_GE(AddDataItemEx(sizeof r, r), 0);
}

class Report : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        reportKind = kReportSummary;
        settings.programTitle = "Diagnostics Title";
        settings.reportDirectory = "C:\\REP\\";
        settings.reportFileName = "INV.OUT";
    }
    void TearDown() override { UninitializeEngineDLL(); }

    // System (row 0): two lines, one of them detail only; Storage (row 4)
    // only detail; Health (row 12) one line.
    void fill() {
        add_item(0, "sys one");
        add_item(0, "sys detail", true);
        add_item(4, "storage detail", true);
        add_item(12, "health one");
        BuildBuffersEx();
    }

    std::vector<std::string> lines(ZVXPrintout& printout) {
        std::vector<std::string> out;
        std::string line;
        while (printout.GetNextLine(&line)) out.push_back(line);
        return out;
    }

    ZVXReportSettings settings;
};

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(Report, ReportOnlyRunWritesTheDetailedReportToItsFile) {
    fill();
    std::filesystem::create_directories(file("drives/c/REP"));
    settings.reportOnly = true;
    reportKind = kReportSummary;  // a report-only run is detailed whatever was chosen
    ZVXPrintout printout(settings);
    ASSERT_TRUE(printout.SaveToFile());

    const std::string underline(81, '_');
    const std::vector<std::string> expected = {
        "Diagnostics Title", "", "System", underline, "sys one", "sys detail",
        "", "Storage", underline, "storage detail",
        "", "Health", underline, "health one",
    };
    EXPECT_EQ(read_lines(file("drives/c/REP/INV.OUT")), expected);
}

TEST_F(Report, KindDecidesLevelAndCategories) {
    fill();
    const std::string underline = "_";  // no columns set yet
    struct Case {
        int32_t kind;
        int32_t infoLevel;
        int32_t current;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Storage has nothing at the summary level, so it is left out.
        {kReportSummary, 1, 0, {"", "System", underline, "sys one", "", "Health", underline, "health one"}},
        {kReportDetailed, 0, 0,
         {"", "System", underline, "sys one", "sys detail", "", "Storage", underline, "storage detail", "", "Health",
          underline, "health one"}},
        {kReportCurrentCategory, 1, 4, {"", "Storage", underline, "storage detail"}},
        {kReportCurrentCategory, 0, 0, {"", "System", underline, "sys one"}},
        {kReportCurrentCategory, 0, 4, {}},   // empty at that level
        {kReportCurrentCategory, 1, 13, {}},  // no buffer at all
    };
    for (const Case& c : cases) {
        reportKind = c.kind;
        ZVXReportSettings s = settings;
        s.infoLevel = c.infoLevel;
        s.currentCategory = c.current;
        ZVXPrintout printout(s);
        EXPECT_EQ(lines(printout), c.expected) << "kind " << c.kind << " level " << c.infoLevel << " row " << c.current;
        // The counts behind the page total are the lines really produced.
        const int32_t counted =
            c.kind == kReportCurrentCategory ? printout.CountCategoryLines(c.current) : printout.CountAllLines();
        EXPECT_EQ(counted, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(Report, LongAndOddlyEndedBufferLinesStayBounded) {
    std::string long_label(450, 'x');
    long_label[0] = 'a';
    add_item(1, long_label.c_str());
    add_item(1, "tail");
    add_item(1, "bare\nfeed");
    BuildBuffersEx();
    reportKind = kReportDetailed;
    ZVXReportSettings s = settings;
    s.categoryCaption = [](int32_t row) { return std::string(300, static_cast<char>('A' + row)); };
    ZVXPrintout printout(s);
    printout.SetColumns(500);
    const std::vector<std::string> got = lines(printout);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], std::string(199, 'B'));  // caption cut to the line buffer
    EXPECT_EQ(got[2], std::string(199, '_'));
    // A longer line simply continues as the next lines.
    EXPECT_EQ(got[3].size(), 199u);
    EXPECT_EQ(got[3] + got[4] + got[5], long_label);
    EXPECT_EQ(got[6], "tail");
    // A line feed without its carriage return still ends a line.
    EXPECT_EQ(got[7], "bare");
    EXPECT_EQ(got[8], "feed");
}

TEST_F(Report, PagesCarryEveryLineOnceWhateverThePageSize) {
    for (int i = 0; i < 25; ++i) add_item(2, ("line " + std::to_string(i)).c_str());
    BuildBuffersEx();
    reportKind = kReportDetailed;
    ZVXPrintout reference(settings);
    reference.SetColumns(100);
    const std::vector<std::string> all = lines(reference);
    ASSERT_EQ(all.size(), 28u);

    struct Case {
        int32_t pageHeight;  // in lines of 10 units
        int32_t pages;
    };
    // 28 lines: 14 per page exactly fills 2 pages; tiny pages carry one line.
    for (const Case c : {Case{18, 2}, Case{17, 3}, Case{32, 1}, Case{4, 28}, Case{0, 28}, Case{5, 28}}) {
        ZVXPrintout printout(settings);
        printout.SetPrintParams({8, 2, 6, 600, c.pageHeight * 10});
        EXPECT_EQ(printout.TotalPages(), c.pages) << c.pageHeight;
        std::vector<std::string> printed;
        for (int32_t page = 1; printout.HasPage(page); ++page) {
            const auto texts = printout.PrintPage(page);
            ASSERT_GE(texts.size(), 3u);
            for (size_t n = 1; n + 1 < texts.size(); ++n) printed.push_back(texts[n].text);
        }
        // The last page ends in blank lines, never loses a report line.
        ASSERT_GE(printed.size(), all.size()) << c.pageHeight;
        EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + all.size()), all) << c.pageHeight;
        for (size_t n = all.size(); n < printed.size(); ++n) EXPECT_EQ(printed[n], "") << c.pageHeight;
    }
}

TEST_F(Report, PageHeaderLinesAndCentredFooter) {
    add_item(0, "only");
    BuildBuffersEx();
    reportKind = kReportDetailed;
    ZVXPrintout printout(settings);
    printout.SetPrintParams({8, 2, 6, 600, 100});  // 10 lines of 10, 100 columns
    ASSERT_EQ(printout.LinesPerPage(), 10);
    ASSERT_EQ(printout.Columns(), 100);
    const auto texts = printout.PrintPage(1);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0].text, "Diagnostics Title listing  (Page: 1)");
    EXPECT_EQ(texts[0].y, 0);
    EXPECT_EQ(texts[3].text, std::string(101, '_'));
    EXPECT_EQ(texts[4].text, "only");
    EXPECT_EQ(texts[6].text, "");  // exhausted: blank lines
    EXPECT_EQ(texts[6].y, 60);
    EXPECT_EQ(texts[7].text, "End of Page: 1");
    EXPECT_EQ(texts[7].y, 80);
    EXPECT_EQ(texts[7].x, (50 - 7) * 6);
}

TEST_F(Report, SaveDialogAnswersAndUnwritableFiles) {
    fill();
    reportKind = kReportSummary;
    ZVXPrintout printout(settings);
    // Without a dialog or on cancel nothing is written.
    EXPECT_FALSE(printout.SaveToFile());
    static constexpr char kFilter[] = "Output Files (*.OUT)\0*.OUT\0All Files (*.*)\0*.*";
    ZVXSaveFileRequest seen;
    EXPECT_FALSE(printout.SaveToFile([&](const ZVXSaveFileRequest& r, std::string*) {
        seen = r;
        return false;
    }));
    EXPECT_EQ(seen.filter, std::string(kFilter, sizeof kFilter - 1));
    EXPECT_EQ(seen.initialDirectory, "C:\\REP\\");
    EXPECT_EQ(seen.fileName, "INV.OUT");
    EXPECT_TRUE(seen.hideReadOnly && seen.confirmOverwrite);
    EXPECT_FALSE(std::filesystem::exists(file("drives/c/REP/INV.OUT")));

    // A folder that does not exist: nothing written, no crash.
    EXPECT_FALSE(printout.SaveToFile([](const ZVXSaveFileRequest&, std::string* path) {
        *path = "C:\\MISSING\\R.OUT";
        return true;
    }));
    EXPECT_FALSE(std::filesystem::exists(file("drives/c/MISSING")));

    // The chosen file is replaced, and the report restarts from its top.
    const std::string out = file("chosen.out");
    { std::ofstream(out) << "old content that is longer than the report\n"; }
    auto choose = [&](const ZVXSaveFileRequest&, std::string* path) {
        *path = out;
        return true;
    };
    ASSERT_TRUE(printout.SaveToFile(choose));
    ASSERT_TRUE(printout.SaveToFile(choose));
    const std::vector<std::string> expected = {"Diagnostics Title", "", "System", std::string(81, '_'), "sys one",
                                               "", "Health", std::string(81, '_'), "health one"};
    EXPECT_EQ(read_lines(out), expected);
}

TEST(ReportDialog, ButtonsAndTexts) {
    EXPECT_EQ(ReportKindFromButtons(true, true), kReportDetailed);
    EXPECT_EQ(ReportKindFromButtons(false, true), kReportSummary);
    EXPECT_EQ(ReportKindFromButtons(false, false), kReportCurrentCategory);
    const ZVXReportDialogTexts texts = ReportDialogTexts("Storage");
    EXPECT_EQ(texts.detailed, "Detailed Report (All Categories) ");
    EXPECT_EQ(texts.summary, "Summary Report (All Categories)");
    EXPECT_EQ(texts.current, "Current Category (Storage)");
    EXPECT_EQ(texts.ok, "&OK");
    EXPECT_EQ(texts.cancel, "&Cancel");
}

TEST_F(Report, SaveCommandAsksOnlyOutsideAReportOnlyRun) {
    fill();
    std::filesystem::create_directories(file("drives/c/REP"));
    std::filesystem::create_directories(file("elsewhere"));
    int asked = 0;
    const std::string out = file("drives/c/REP/INV.OUT");
    auto chooser = [&](const ZVXSaveFileRequest&, std::string* path) {
        std::filesystem::current_path(file("elsewhere"));  // as a save dialog may
        *path = out;
        return true;
    };

    // Cancel in the report dialog: nothing written.
    EXPECT_FALSE(SaveReport(settings, [&] { ++asked; return false; }, chooser));
    EXPECT_FALSE(std::filesystem::exists(out));

    // OK with the current category: that one only; the directory comes back.
    settings.currentCategory = 12;
    const auto before = std::filesystem::current_path();
    EXPECT_TRUE(SaveReport(settings, [&] { ++asked; reportKind = kReportCurrentCategory; return true; }, chooser));
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{"Diagnostics Title", "", "Health", std::string(81, '_'),
                                                         "health one"}));
    EXPECT_EQ(asked, 2);

    // A report-only run neither asks nor shows a dialog, and is detailed.
    settings.reportOnly = true;
    EXPECT_TRUE(SaveReport(settings, [&] { ++asked; return false; }, {}));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(read_lines(out).size(), 14u);
}

}  // namespace
