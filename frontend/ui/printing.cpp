/*
 * Turns stored error entries into paged text and sends it to a printer, a PDF file or a list of
 * images. A printout is first measured with SetPrintParams, which fixes the lines per page and the
 * page count, and is then asked for its pages in rising order, because its text comes from a
 * cursor that moves forward. ZVXPrinter owns the QPrinter and remembers failed jobs until it is
 * set up again or rebuilt. The dialogs go through a replaceable chooser, and the report dialog
 * records which kind of report is wanted.
 */
#include "printing.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

#include "application.h"
#include "fe_text.h"
#include "plain_windows.h"
#include "platform/paths.h"

namespace {

ZVXPrintChooser g_defaultChooser;
// Null selects the built-in chooser. The pointer is not owned, so a chooser that is set must
// outlive its use or be reset with null first.
ZVXPrintChooser* g_chooser = nullptr;

template <typename... Args>
std::string format(const std::string& pattern, Args... args) {
    // Longer results are cut to kLineBufferSize - 1 bytes. The arguments must match the
    // conversions in the pattern, which the compiler cannot check for text fetched at run time.
    char text[ZVXPrintout::kLineBufferSize] = {};
    std::snprintf(text, sizeof text, pattern.c_str(), args...);
    return text;
}

// The pairs of a "desc\0pattern\0..." filter.
std::vector<std::pair<std::string, std::string>> filter_pairs(const std::string& filter) {
    // The string carries embedded NULs, so it must be built with its full length. "Text\0*.txt\0"
    // has 11 characters and gives the parts "Text" and "*.txt"; the final NUL adds no empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find('\0', start);
        if (end == std::string::npos) end = filter.size();
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A last description without a pattern is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

}  // namespace

// --- the chooser ----------------------------------------------------------------------

bool ZVXPrintChooser::AskReportKind(QWidget* owner, const std::string& currentCaption,
                                    const std::string& programTitle) {
    ZVXPrintDialog dialog(owner, currentCaption, programTitle);
    return dialog.Execute() == kReportOk;
}

bool ZVXPrintChooser::SetupPrinter(QWidget* owner, QPrinter& printer) {
    QPrintDialog choice(&printer, owner);
    if (choice.exec() != QDialog::Accepted) return false;
    QPageSetupDialog page(&printer, owner);
    // The result is ignored: the printer choice has already been accepted, so cancelling the page
    // set-up still counts as success.
    page.exec();
    return true;
}

ZVXFileChoice ZVXPrintChooser::ChooseSaveFile(QWidget* owner, const ZVXSaveFileRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    const auto pairs = filter_pairs(request.filter);
    // Qt reads the wildcards from the parentheses of a name filter, so "Text" with "*.txt" becomes
    // "Text (*.txt)". A description that already has a parenthesis, or equals its pattern, is used
    // as it is.
    QStringList filters;
    for (const auto& [desc, pattern] : pairs)
        filters << QString::fromStdString(desc == pattern || desc.find('(') != std::string::npos
                                              ? desc
                                              : desc + " (" + pattern + ")");
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // The default extension: that of the first pattern ("*.txt": "txt").
    if (!pairs.empty()) {
        const std::string& first = pairs.front().second;
        // A wildcard after the last dot, as in "*.*", names no real extension, so no default
        // suffix is set then.
        const size_t dot = first.rfind('.');
        if (dot != std::string::npos && first.find('*', dot) == std::string::npos)
            dialog.setDefaultSuffix(QString::fromStdString(first.substr(dot + 1)));
    }
    if (!request.initialDirectory.empty())
        dialog.setDirectory(QString::fromStdString(plat::map_path(request.initialDirectory)));
    dialog.selectFile(QString::fromStdString(request.fileName));
    ZVXFileChoice choice;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return choice;
    choice.confirmed = true;
    choice.path = dialog.selectedFiles().front().toStdString();
    return choice;
}

ZVXPrintChooser& PrintChooser() { return g_chooser ? *g_chooser : g_defaultChooser; }
void SetPrintChooser(ZVXPrintChooser* chooser) { g_chooser = chooser; }

// --- the error printout ------------------------------------------------------------------

PrintAllErrorDetails::PrintAllErrorDetails(std::string title, const std::vector<ZVXErrorEntry>& entries,
                                           int32_t entriesUsed, int32_t selected, std::string reportTitle)
    : title_(std::move(title)), reportTitle_(std::move(reportTitle)), slots_(entries) {
    // The entries to print form the half-open range from start_ to end_, kept within the used
    // slots. With 3 used, a negative selection gives 0 to 3, selection 1 gives 1 to 2, and
    // selection 5 gives the empty range 3 to 3.
    const int32_t used = std::clamp<int32_t>(entriesUsed, 0, static_cast<int32_t>(entries.size()));
    if (selected < 0) {
        start_ = 0;
        end_ = used;
    } else {
        start_ = std::min(selected, used);
        end_ = std::min(selected + 1, used);
    }
    entry_ = start_;
}

// Takes the smaller of the stored count, limited to 0 to kMaxDetailTexts, and the number of texts
// present, so NextLine cannot index past the details.
int32_t PrintAllErrorDetails::TextsOf(int32_t entry) const {
    const ZVXErrorEntry& e = slots_[static_cast<size_t>(entry)];
    return static_cast<int32_t>(
        std::min<size_t>(e.details.size(), static_cast<size_t>(std::clamp(e.count, 0, kMaxDetailTexts))));
}

// Moves a cursor of entry, text and byte position, and returns false once the range is used up.
// CR, LF and CR LF each end one line: "a\r\nb" gives "a" with the position at 3, then "b". A line
// end closing a text adds no blank line, and an empty text gives no line, but two line ends in a
// row do give a blank one.
bool PrintAllErrorDetails::NextLine(std::string* line) {
    while (entry_ < end_) {
        const ZVXErrorEntry& e = slots_[static_cast<size_t>(entry_)];
        if (text_ >= TextsOf(entry_)) {
            ++entry_;
            text_ = 0;
            position_ = 0;
            continue;
        }
        const std::string& text = e.details[static_cast<size_t>(text_)];
        if (position_ >= text.size()) {
            ++text_;
            position_ = 0;
            continue;
        }
        size_t end = text.find_first_of("\r\n", position_);
        if (end == std::string::npos) end = text.size();
        line->assign(text, position_, end - position_);
        position_ = end;
        if (position_ < text.size() && text[position_] == '\r') ++position_;
        if (position_ < text.size() && text[position_] == '\n') ++position_;
        return true;
    }
    return false;
}

void PrintAllErrorDetails::SetPrintParams(const ZVXPrintMetrics& m) {
    // Kept at 1 or more because both sizes are divisors below.
    lineHeight_ = std::max(m.charHeight + m.externalLeading, 1);
    charWidth_ = std::max(m.maxCharWidth, 1);
    linesPerPage_ = std::max(m.pageHeight, 0) / lineHeight_;
    charsPerLine_ = std::max(m.pageWidth, 0) / charWidth_;
    // The pages hold every line the texts give, a text without a last line
    // end included; a page too small for the header and footer still
    // carries one line.
    PrintAllErrorDetails counter(title_, slots_, end_, -1, reportTitle_);
    // Lines are counted on a second object so that this one's cursor stays put for PrintPage. A
    // selection of -1 makes the counter cover 0 to end_, and this line then narrows it to the real
    // start.
    counter.entry_ = counter.start_ = start_;
    int32_t lines = 0;
    std::string line;
    while (counter.NextLine(&line)) ++lines;
    // Four rows are reserved: the header, the footer and a blank row next to each. With 60 rows a
    // page holds 56 lines, so 100 lines need (100 + 55) / 56 = 2 pages. No lines at all still make
    // one page.
    const int32_t perPage = std::max(linesPerPage_ - 4, 1);
    pageCount_ = std::max((lines + perPage - 1) / perPage, 1);
}

// Needs SetPrintParams first. The page number only goes into the header and footer; the lines come
// from the cursor, so pages must be requested once each and in order, or the text will not match
// its number.
std::vector<ZVXPrintedText> PrintAllErrorDetails::PrintPage(int32_t page) {
    std::vector<ZVXPrintedText> texts;
    texts.push_back({0, 0, format(fe::Text(IDS_REPORT_PAGE_HEADER), reportTitle_.c_str(), static_cast<int>(page))});
    const int32_t rows = std::max(linesPerPage_ - 4, 1);
    for (int32_t r = 1; r <= rows; ++r) {
        std::string line;
        // Once the text has run out, the rest of the page is filled with blank rows, so each page
        // returns the same number of items.
        if (!NextLine(&line)) line = " ";
        texts.push_back({0, (r + 1) * lineHeight_, std::move(line)});
    }
    const std::string footer = format(fe::Text(IDS_REPORT_PAGE_FOOTER), static_cast<int>(page));
    // Centres the footer in character cells: with 80 cells and 10 bytes of text it starts at cell
    // 40 - 5 = 35. The length is in bytes, so non-ASCII text shifts it left.
    const int32_t left = charsPerLine_ / 2 - static_cast<int32_t>(footer.size()) / 2;
    // Normally the last row of the page. On a page of only 2 rows, rows is 1 and the footer goes
    // to row 3, below the single text line at row 2, instead of over it.
    texts.push_back({left * charWidth_, (std::max(linesPerPage_, rows + 3) - 1) * lineHeight_, footer});
    return texts;
}

// --- drawing ---------------------------------------------------------------------

QFont PrintFont() {
    QFont font("Liberation Mono");
    font.setPointSize(10);
    // If the named family is not installed, the hint steers Qt to another typewriter face. A fixed
    // width matters because positions are computed in character cells.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

ZVXPrintMetrics PrintMetricsOf(const QPaintDevice& device, const QFont& font, int32_t pageWidth,
                               int32_t pageHeight) {
    // The device is passed so that the point size is converted at its resolution; screen metrics
    // would give far too small a line height for a printer.
    const QFontMetrics fm(font, &device);
    ZVXPrintMetrics m;
    m.charHeight = fm.height();
    m.externalLeading = std::max(fm.leading(), 0);
    m.maxCharWidth = fm.maxWidth();
    m.pageWidth = pageWidth;
    m.pageHeight = pageHeight;
    return m;
}

void PaintPrintedPage(QPainter& painter, const std::vector<ZVXPrintedText>& texts) {
    // drawText places the baseline, while the stored positions are the tops of the rows, so the
    // ascent is added.
    const int ascent = painter.fontMetrics().ascent();
    for (const ZVXPrintedText& t : texts)
        painter.drawText(QPoint(t.x, t.y + ascent), QString::fromUtf8(t.text.c_str()));
}

std::vector<QImage> RenderPrintout(ZVXPagedPrintout& printout, QSize size, int32_t dpi) {
    std::vector<QImage> pages;
    QImage probe(size, QImage::Format_RGB32);
    // Dots per inch become dots per metre, rounded: 300 / 0.0254 is about 11811.02 and gives
    // 11811. The resolution is set before measuring because the font metrics depend on it, and
    // each page copied from the probe inherits it.
    const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
    probe.setDotsPerMeterX(dpm);
    probe.setDotsPerMeterY(dpm);
    const QFont font = PrintFont();
    printout.SetPrintParams(PrintMetricsOf(probe, font, size.width(), size.height()));
    for (int32_t page = 1; printout.HasPage(page); ++page) {
        QImage image = probe.copy();
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        PaintPrintedPage(p, printout.PrintPage(page));
        // The painter has to finish before its image is moved into the list.
        p.end();
        pages.push_back(std::move(image));
    }
    return pages;
}

// --- the printer -------------------------------------------------------------------

ZVXPrinter::ZVXPrinter() { Build(QueryDefault()); }

ZVXPrinter::~ZVXPrinter() = default;

std::string ZVXPrinter::QueryDefault() const {
    return query_ ? query_() : QPrinterInfo::defaultPrinterName().toStdString();
}

// Replaces the whole QPrinter, so settings made in an earlier set-up are lost. An empty or unknown
// name falls back to PDF output. The name is remembered even then, so FollowDefaultPrinter does
// not rebuild on every call.
void ZVXPrinter::Build(const std::string& defaultName) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    jobFailed_ = false;
    defaultName_ = defaultName;
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(defaultName));
    if (defaultName.empty() || info.isNull()) UsePdf(plat::map_path(kPdfFile));
    else printer_->setPrinterName(info.printerName());
}

// Takes effect at the next FollowDefaultPrinter call; the current printer stays until then.
void ZVXPrinter::SetDefaultPrinterQuery(DefaultPrinterQuery query) { query_ = std::move(query); }

bool ZVXPrinter::FollowDefaultPrinter() {
    const std::string name = QueryDefault();
    // Compares with the default name last built for, not the printer in use, so a printer picked
    // in the set-up survives while the default stays the same.
    if (name == defaultName_) return false;
    Build(name);
    return true;
}

void ZVXPrinter::UsePdf(const std::string& path) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setResolution(300);
    printer_->setOutputFileName(QString::fromStdString(path));
    // Both names start out equal. Print later compares the printer's output file with pdfFile_ to
    // notice that another file was chosen.
    pdfSeries_ = pdfFile_ = path;
    jobFailed_ = false;
}

bool ZVXPrinter::IsPdf() const { return printer_->outputFormat() == QPrinter::PdfFormat; }

std::string ZVXPrinter::OutputFile() const { return printer_->outputFileName().toStdString(); }

bool ZVXPrinter::HasError() const {
    return jobFailed_ || printer_->printerState() == QPrinter::Error || (!IsPdf() && !printer_->isValid());
}

// True means an error was found and the set-up was offered, not that it persists. A caller must
// ask again to learn whether the set-up cured it.
bool ZVXPrinter::CheckError(QWidget* owner) {
    FollowDefaultPrinter();
    if (!HasError()) return false;
    Setup(owner);
    return true;
}

void ZVXPrinter::Setup(QWidget* owner) {
    FollowDefaultPrinter();
    if (PrintChooser().SetupPrinter(owner, *printer_)) jobFailed_ = false;
}

// If "report.pdf" exists, tries "report2.pdf", "report3.pdf" and so on. A path that stat cannot
// reach for whatever reason counts as free.
std::string ZVXPrinter::FreeFileName(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path;
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: for "/a.b/report" the extension is empty
    // and the number goes at the end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    const std::string stem = path.substr(0, dot), extension = path.substr(dot);
    for (unsigned n = 2;; ++n) {
        std::string candidate = stem + std::to_string(n) + extension;
        if (::stat(candidate.c_str(), &st) != 0) return candidate;
    }
}

bool ZVXPrinter::Print(ZVXPagedPrintout& printout, const std::string& title, int32_t* pages) {
    if (pages) *pages = 0;
    if (IsPdf()) {
        // The series goes on from its first name, unless the set-up chose
        // another file since.
        if (OutputFile() != pdfFile_) pdfSeries_ = OutputFile();
        // The search starts from the series name, not the last file. After "report2.pdf" this
        // gives "report3.pdf", where starting from the last file would give "report22.pdf".
        pdfFile_ = FreeFileName(pdfSeries_);
        printer_->setOutputFileName(QString::fromStdString(pdfFile_));
    }
    printer_->setDocName(QString::fromStdString(title));
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        // The flag stays set until Build, UsePdf or an accepted Setup clears it, and makes
        // CheckError offer the set-up.
        jobFailed_ = true;
        return false;
    }
    const QFont font = PrintFont();
    painter.setFont(font);
    // The printable area in device pixels, the same unit as the font metrics, so that lines per
    // page and characters per line come out right.
    const QRect area = printer_->pageLayout().paintRectPixels(printer_->resolution());
    printout.SetPrintParams(PrintMetricsOf(*printer_, painter.font(), area.width(), area.height()));
    printer_->setFromTo(1, std::max(printout.LastPage(), 1));
    int32_t page = 1;
    for (; printout.HasPage(page); ++page) {
        // Starting the painter already opens the first page, so a new one is requested only
        // between pages; asking after the last would add a blank sheet.
        if (page > 1 && !printer_->newPage()) {
            jobFailed_ = true;
            break;
        }
        PaintPrintedPage(painter, printout.PrintPage(page));
    }
    const bool ended = painter.end();
    if (!ended) jobFailed_ = true;
    // page is one past the last page drawn: after three pages it is 4 and 3 is reported, and if
    // the second page could not be opened it is 2 and 1 is reported.
    if (pages) *pages = page - 1;
    if (!ended || jobFailed_) return false;
    lastPrinted_ = IsPdf() ? "Printed to " + OutputFile() : "Printed on " + printer_->printerName().toStdString();
    if (notice_) notice_(lastPrinted_);
    return true;
}

// --- the report dialog -------------------------------------------------------------

namespace {
}  // namespace

ZVXPrintDialog::ZVXPrintDialog(QWidget* parent, const std::string& currentCaption, const std::string& programTitle)
    : QDialog(parent) {
    const ZVXReportDialogTexts texts = ReportDialogTexts(currentCaption);
    setWindowTitle(QString::fromStdString(programTitle));
    setModal(true);
    const UiRect size = DialogUnitRect(0, 0, 200, 110);
    resize(size.width, size.height);
    group_ = new QGroupBox(this);
    SetControlId(group_, kReportGroupBox);
    PlaceAt(group_, DialogUnitRect(8, 6, 184, 68));
    // The buttons are children of the dialog, not of the group box, so their positions are
    // relative to the dialog. Sharing one parent also makes them exclusive.
    auto radio = [this](int32_t id, const std::string& text, int32_t y) {
        auto* b = new QRadioButton(QString::fromUtf8(text.c_str()), this);
        SetControlId(b, id);
        PlaceAt(b, DialogUnitRect(16, y, 170, 12));
        return b;
    };
    detailed_ = radio(kReportDetailedButton, texts.detailed, 14);
    summary_ = radio(kReportSummaryButton, texts.summary, 32);
    current_ = radio(kReportCurrentButton, texts.current, 50);
    detailed_->setChecked(true);
    const UiRect okAt = DialogUnitRect(40, 84, 50, 14), cancelAt = DialogUnitRect(110, 84, 50, 14);
    ok_ = new ZVXButton(this, kReportOk, texts.ok, okAt.x, okAt.y, okAt.width, okAt.height, true);
    cancel_ = new ZVXButton(this, kReportCancel, texts.cancel, cancelAt.x, cancelAt.y, cancelAt.width,
                            cancelAt.height, false);
    connect(ok_, &QPushButton::clicked, this, [this] { Command(kReportOk); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Command(kReportCancel); });
    // The group box has no click signal when it is not checkable, so its mouse events are watched
    // here.
    group_->installEventFilter(this);
    // Uses the widget's final size, so it must come after resize().
    const UiRect r = geom::CentreIn(Metrics().DesktopWidth(), Metrics().DesktopHeight(), {width(), height()});
    move(r.x, r.y);
}

// Two states are enough: the three buttons exclude each other and one starts checked, so neither
// of these means the current one.
void ZVXPrintDialog::store_kind() {
    reportKind = ReportKindFromButtons(detailed_->isChecked(), summary_->isChecked());
}

// OK stores the choice before closing. Cancel stores nothing, yet a kind stored earlier by a click
// on the group box remains.
void ZVXPrintDialog::Command(int32_t id) {
    switch (id) {
    case kReportOk:
        store_kind();
        done(kReportOk);
        break;
    case kReportCancel: done(kReportCancel); break;
    case kReportGroupBox:
    case kReportStoreKind: store_kind(); break;
    default: break;
    }
}

// A left click released on the group box stores the kind without closing the dialog. The event is
// then passed on, so the box still handles it.
bool ZVXPrintDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == group_ && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        Command(kReportGroupBox);
    return QDialog::eventFilter(watched, e);
}

int32_t ZVXPrintDialog::Execute() { return exec(); }
