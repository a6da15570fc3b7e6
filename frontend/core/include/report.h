// The inventory report: the text the printer and the report file are made of,
// taken line by line from the engine's category buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Kinds of report the user can choose.
enum ZVXReportKind : int32_t {
    kReportSummary = 0,          // every category, summary buffers
    kReportDetailed = 1,         // every category, detail buffers
    kReportCurrentCategory = 2,  // the category shown, at the current level
};

// The last choice, kept for the rest of the process.
extern int32_t reportKind;

// Front-end string ids the report uses.
enum ZVXReportString : uint32_t {
    IDS_REPORT_PAGE_HEADER = 20239,  // "%s listing  (Page: %d)"
    IDS_REPORT_PAGE_FOOTER = 20240,  // "End of Page: %d"
    IDS_REPORT_DETAILED = 20241,
    IDS_REPORT_SUMMARY = 20242,
    IDS_REPORT_CURRENT_CATEGORY = 20243,
    IDS_REPORT_OK = 20244,
    IDS_REPORT_CANCEL = 20245,
};

// Rows of the category table the report walks (the last has no buffer).
constexpr int32_t kReportCategoryRows = 15;

// Caption of a category row, the front end's title string; "" outside 0-13.
std::string ReportCategoryCaption(int32_t row);

// What the report needs to know of the application and its settings.
struct ZVXReportSettings {
    bool reportOnly = false;      // -f run: detailed, straight to the file
    int32_t infoLevel = 0;        // the application's information level
    int32_t currentCategory = 0;  // the category window's row
    std::string programTitle;
    std::string reportDirectory;  // joined as it stands with the file name
    std::string reportFileName;
    // Caption of a row; empty: ReportCategoryCaption.
    std::function<std::string(int32_t row)> categoryCaption;
};

// What the save-file dialog is asked to show.
struct ZVXSaveFileRequest {
    std::string filter;  // pairs separated by NUL characters
    std::string initialDirectory;
    std::string fileName;
    bool hideReadOnly = true;
    bool confirmOverwrite = true;
};
// Shows the dialog; false when the user cancels, else the chosen path.
using ZVXSaveFileChooser = std::function<bool(const ZVXSaveFileRequest&, std::string* path)>;

// Font metrics and page size of a printer's device context.
struct ZVXPrintMetrics {
    int32_t charHeight = 0;
    int32_t externalLeading = 0;
    int32_t maxCharWidth = 0;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
};

// A text placed on a printed page, in device units.
struct ZVXPrintedText {
    int32_t x = 0;
    int32_t y = 0;
    std::string text;
};

class ZVXPrintout {
public:
    // A page's line buffer, terminator included.
    static constexpr size_t kLineBufferSize = 200;

    explicit ZVXPrintout(ZVXReportSettings settings);

    // The next line of the report (at most kLineBufferSize - 1 characters);
    // false at the end.
    bool GetNextLine(std::string* line);
    // Starts the report again from its first line.
    void Rewind();

    // Writes the title line and the report. The file is the report
    // directory and name in a report-only run, else the chooser's answer.
    // False when nothing was written (cancelled, no chooser, unwritable).
    bool SaveToFile(const ZVXSaveFileChooser& chooser = {});
    // The path as the report file name is mapped onto this machine.
    std::string ReportOnlyPath() const;

    void SetPrintParams(const ZVXPrintMetrics& metrics);
    bool HasPage(int32_t page) const { return page <= totalPages_; }
    // The texts of one page; pages are printed in order, each continuing
    // the report where the previous one stopped.
    std::vector<ZVXPrintedText> PrintPage(int32_t page);

    // Lines the report gives for a row: its blank line, caption, underline
    // and buffer lines; 0 when the row has no buffer.
    int32_t CountCategoryLines(int32_t row) const;
    int32_t CountAllLines() const;

    int32_t TotalPages() const { return totalPages_; }
    int32_t LinesPerPage() const { return linesPerPage_; }
    int32_t Columns() const { return columns_; }
    void SetColumns(int32_t columns) { columns_ = columns; }
    int32_t LineHeight() const { return lineHeight_; }
    int32_t CharWidth() const { return charWidth_; }

    // The dialog's filter with its separators already NUL characters.
    static std::string SaveFileFilter();

private:
    int32_t Level() const;
    bool OneCategory() const;
    bool NextLine(std::string* line, bool oneCategory, int32_t level);
    std::string Caption(int32_t row) const;

    ZVXReportSettings settings_;
    int32_t totalPages_ = 0;
    int32_t linesPerPage_ = 0;
    int32_t columns_ = 0;
    int32_t lineHeight_ = 0;
    int32_t charWidth_ = 0;

    const char* position_ = nullptr;
    int32_t nextRow_ = 0;
    bool nextCategory_ = true;
    bool headingPending_ = false;
    bool underlinePending_ = false;
    bool endOfBuffer_ = false;
};

// The choice of the report dialog: 2004 detailed, else 2003 summary, else
// the current category.
int32_t ReportKindFromButtons(bool detailedChecked, bool summaryChecked);

// Control ids and answers of the report dialog (resource 2001).
enum ZVXReportDialogId : int32_t {
    kReportDialogResource = 2001,
    kReportSummaryButton = 2003,
    kReportDetailedButton = 2004,
    kReportCurrentButton = 2005,
    kReportGroupBox = 2006,
    kReportStoreKind = 2007,  // stores the choice, as a click on the group box
    kReportOk = 2011,
    kReportCancel = 2012,
};

// The dialog's texts: the three choices (the last with the caption of the
// category shown) and the two buttons.
struct ZVXReportDialogTexts {
    std::string detailed, summary, current, ok, cancel;
};
ZVXReportDialogTexts ReportDialogTexts(const std::string& currentCaption);

// The save-report command. A report-only run writes the detailed report to
// its file at once; otherwise `askKind` shows the dialog (true for OK, after
// storing reportKind), and the save dialog may change the working directory,
// which is restored afterwards. True when a report was written.
bool SaveReport(const ZVXReportSettings& settings, const std::function<bool()>& askKind,
                const ZVXSaveFileChooser& chooser);
