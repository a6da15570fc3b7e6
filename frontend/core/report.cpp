/*
 * Turns the engine's category buffers into report lines, and lays those out on printed pages or
 * writes them to a file. NextLine is the single source of lines: printing, saving and counting all
 * go through it, so page totals agree with what is printed. The printout keeps its reading
 * position between calls; Rewind starts it over, and SetPrintParams must supply the page measures
 * before PrintPage is used. The global reportKind chooses detail and scope unless the settings ask
 * for a report-only run.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/paths.h"
#include "zvx_eng.h"
#include "zvx_util.h"

// Shared by every printout and read again for each line, so changing it in the middle of a run
// changes the lines that follow.
int32_t reportKind = kReportSummary;

namespace {

// Title string of each category row, in the engine's order.
constexpr uint32_t kCategoryCaptionIds[ZVX_ENG_CATEGORIES] = {
    20261, 20262, 20263, 20264, 20265, 20266, 20267, 20268, 20291, 20269, 20270, 20271, 20272, 20273,
};

// One less than the line buffer, leaving room for the terminator.
constexpr size_t kLineMax = ZVXPrintout::kLineBufferSize - 1;

std::string bounded(std::string text) {
    if (text.size() > kLineMax) text.resize(kLineMax);
    return text;
}

// printf-style formatting of a front-end string with its own arguments,
// bounded to a page's line buffer.
template <typename... Args>
std::string format_line(const char* format, Args... args) {
    char line[ZVXPrintout::kLineBufferSize];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

}  // namespace

std::string ReportCategoryCaption(int32_t row) {
    if (row < 0 || row >= ZVX_ENG_CATEGORIES) return "";
    const char* text = GetFEResourceString(kCategoryCaptionIds[row]);
    return text ? text : "";
}

// Detailed wins if both flags are set; with neither, the current category is meant.
int32_t ReportKindFromButtons(bool detailedChecked, bool summaryChecked) {
    if (detailedChecked) return kReportDetailed;
    if (summaryChecked) return kReportSummary;
    return kReportCurrentCategory;
}

ZVXPrintout::ZVXPrintout(ZVXReportSettings settings) : settings_(std::move(settings)) {}

// Summary reads the engine at level 0 and detailed at 1; only the current-category report uses the
// level from the settings.
int32_t ZVXPrintout::Level() const {
    if (settings_.reportOnly) return 1;
    switch (reportKind) {
        case kReportDetailed: return 1;
        case kReportSummary: return 0;
        default: return settings_.infoLevel;
    }
}

std::string ZVXPrintout::Caption(int32_t row) const {
    return settings_.categoryCaption ? settings_.categoryCaption(row) : ReportCategoryCaption(row);
}

// Setting nextCategory_ makes the next read fetch a fresh buffer. The column count is left alone.
void ZVXPrintout::Rewind() {
    position_ = nullptr;
    nextRow_ = 0;
    nextCategory_ = true;
    headingPending_ = underlinePending_ = endOfBuffer_ = false;
}

bool ZVXPrintout::OneCategory() const {
    // A report-only run is always the full detailed report.
    return !settings_.reportOnly && reportKind == kReportCurrentCategory;
}

bool ZVXPrintout::GetNextLine(std::string* line) { return NextLine(line, OneCategory(), Level()); }

// Gives one line per call. A category with data yields an empty line, its caption, an underline
// and then its text, so the buffer "A\r\nB" makes five lines. A category whose buffer is null is
// skipped without a heading.
bool ZVXPrintout::NextLine(std::string* line, bool oneCategory, int32_t level) {
    line->clear();

    // nextRow_ was already moved on when the buffer was fetched, so the caption belongs to the row
    // before it.
    if (headingPending_) {
        headingPending_ = false;
        underlinePending_ = true;
        *line = bounded(Caption(nextRow_ - 1));
        return true;
    }
    if (underlinePending_) {
        underlinePending_ = false;
        // One character longer than the column count: 80 columns give 81 underscores, as long as
        // the line limit allows it.
        const size_t length = std::min<size_t>(1 + static_cast<size_t>(std::max(columns_, 0)), kLineMax);
        line->assign(length, '_');
        return true;
    }
    while (nextRow_ < kReportCategoryRows) {
        if (nextCategory_) {
            // Skips straight to the wanted category; 9999 below then ends the loop once that one
            // category is used up.
            if (oneCategory && nextRow_ < settings_.currentCategory) nextRow_ = settings_.currentCategory;
            position_ = GetDataBufferEx(nextRow_, level);
            ++nextRow_;
            nextCategory_ = endOfBuffer_ = false;
            if (position_) {
                headingPending_ = true;
                return true;
            }
        }
        if (!position_ || *position_ == '\0') {
            endOfBuffer_ = true;
            if (oneCategory) nextRow_ = 9999;
        }
        if (!endOfBuffer_) {
            // A bare line feed ends a line too, so a stray one never lands
            // inside a report line.
            size_t length = 0;
            // A line over the limit is split, and its rest comes out on the next call. The break
            // after the text is skipped in the same call, so CR LF, a lone CR and a lone LF each
            // end one line.
            while (length < kLineMax && position_[length] != '\0' && position_[length] != '\r' &&
                   position_[length] != '\n')
                ++length;
            line->assign(position_, length);
            position_ += length;
            if (*position_ == '\r') ++position_;
            if (*position_ == '\n') ++position_;
            return true;
        }
        nextCategory_ = true;
    }
    return false;
}

int32_t ZVXPrintout::CountCategoryLines(int32_t row) const {
    if (row < 0 || row >= kReportCategoryRows || !GetDataBufferEx(row, Level())) return 0;
    // The count is what GetNextLine really gives for that one row.
    ZVXReportSettings one = settings_;
    one.currentCategory = row;
    // Counts with a separate printout, so the reading position of this one does not move.
    ZVXPrintout counter(std::move(one));
    counter.columns_ = columns_;
    int32_t count = 0;
    std::string line;
    while (counter.NextLine(&line, true, Level())) ++count;
    return count;
}

int32_t ZVXPrintout::CountAllLines() const {
    int32_t count = 0;
    for (int32_t row = 0; row < kReportCategoryRows; ++row) count += CountCategoryLines(row);
    return count;
}

void ZVXPrintout::SetPrintParams(const ZVXPrintMetrics& metrics) {
    // Height and width are at least 1, which keeps the divisions below from dividing by zero.
    lineHeight_ = std::max(metrics.charHeight + metrics.externalLeading, 1);
    charWidth_ = std::max(metrics.maxCharWidth, 1);
    linesPerPage_ = std::max(metrics.pageHeight, 0) / lineHeight_;
    columns_ = std::max(metrics.pageWidth, 0) / charWidth_;
    const int32_t lines = OneCategory() ? CountCategoryLines(settings_.currentCategory) : CountAllLines();
    // Four lines of a page go to the header, the gap and the footer; a page
    // too small for that still carries one report line.
    const int32_t perPage = std::max(linesPerPage_ - 4, 1);
    // Rounds up: 120 lines at 56 a page give (120 + 55) / 56 = 3 pages. An empty report still has
    // one page.
    totalPages_ = std::max((lines + perPage - 1) / perPage, 1);
}

// The page number appears only in the header and footer. The text goes on from where the last call
// stopped, so pages must be asked for in order, starting from a rewound printout.
std::vector<ZVXPrintedText> ZVXPrintout::PrintPage(int32_t page) {
    std::vector<ZVXPrintedText> texts;
    texts.push_back({0, 0, format_line(GetFEResourceString(IDS_REPORT_PAGE_HEADER), settings_.programTitle.c_str(),
                                       static_cast<int>(page))});
    const int32_t perPage = std::max(linesPerPage_ - 4, 1);
    int32_t y = 0;
    for (int32_t n = 0; n < perPage; ++n) {
        y += lineHeight_;
        std::string line;
        // After the last line the page is filled with empty ones, which keeps the footer at the
        // same height on each page.
        if (!GetNextLine(&line)) line.clear();
        texts.push_back({0, y, std::move(line)});
    }
    y += 2 * lineHeight_;
    std::string footer = format_line(GetFEResourceString(IDS_REPORT_PAGE_FOOTER), static_cast<int>(page));
    // Centres the footer in columns: with 80 columns and 10 characters it starts at 40 - 5 = 35.
    const int32_t left = columns_ / 2 - static_cast<int32_t>(footer.size()) / 2;
    texts.push_back({left * charWidth_, y, std::move(footer)});
    return texts;
}

std::string ZVXPrintout::SaveFileFilter() {
    std::string filter = "Output Files (*.OUT)|*.OUT|All Files (*.*)|*.*";
    // The result holds zero bytes between its parts, so use its size and not a C string length.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    return filter;
}

std::string ZVXPrintout::ReportOnlyPath() const {
    return plat::map_path(settings_.reportDirectory + settings_.reportFileName);
}

// A report-only run takes its path from the settings and never calls the chooser. Otherwise a
// missing chooser, a cancelled choice or an empty name gives false before any file is opened.
bool ZVXPrintout::SaveToFile(const ZVXSaveFileChooser& chooser) {
    std::string path;
    if (settings_.reportOnly) {
        path = ReportOnlyPath();
    } else {
        ZVXSaveFileRequest request;
        request.filter = SaveFileFilter();
        request.initialDirectory = settings_.reportDirectory;
        request.fileName = settings_.reportFileName;
        std::string chosen;
        if (!chooser || !chooser(request, &chosen) || chosen.empty()) return false;
        path = plat::map_path(chosen);
    }
    if (path.empty()) return false;

    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    bool ok = std::fprintf(file, "%s\n", settings_.programTitle.c_str()) >= 0;
    // A file has no page width, so a fixed one sets the underline length. Rewind is needed because
    // lines may already have been read from this printout.
    columns_ = 80;
    Rewind();
    std::string line;
    while (ok && GetNextLine(&line)) ok = std::fprintf(file, "%s\n", line.c_str()) >= 0;
    // Closes the file even after a failed write, and counts a failed close as failure because
    // buffered text may be written only then.
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

ZVXReportDialogTexts ReportDialogTexts(const std::string& currentCaption) {
    ZVXReportDialogTexts texts;
    texts.detailed = GetFEResourceString(IDS_REPORT_DETAILED);
    texts.summary = GetFEResourceString(IDS_REPORT_SUMMARY);
    texts.current = format_line(GetFEResourceString(IDS_REPORT_CURRENT_CATEGORY), currentCaption.c_str());
    texts.ok = GetFEResourceString(IDS_REPORT_OK);
    texts.cancel = GetFEResourceString(IDS_REPORT_CANCEL);
    return texts;
}

bool SaveReport(const ZVXReportSettings& settings, const std::function<bool()>& askKind,
                const ZVXSaveFileChooser& chooser) {
    if (settings.reportOnly) {
        ZVXPrintout printout(settings);
        return printout.SaveToFile();
    }
    if (!askKind || !askKind()) return false;
    std::error_code ec;
    // The chooser may change the working directory, so it is put back afterwards, unless it could
    // not be read in the first place.
    const std::filesystem::path remembered = std::filesystem::current_path(ec);
    ZVXPrintout printout(settings);
    const bool written = printout.SaveToFile(chooser);
    if (!ec) std::filesystem::current_path(remembered, ec);
    return written;
}
