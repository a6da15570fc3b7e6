// Printing: the application's printer (the default printer, or a PDF file
// when none is set up), the printouts of the report and of the error
// details laid out in device units, the report dialog, and the dialogs a
// print command asks through a replaceable chooser so tests never open one.
#pragma once
#include <QDialog>
#include <QImage>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error_page.h"
#include "report.h"

class QPainter;
class QPaintDevice;
class QPrinter;
class QGroupBox;
class ZVXButton;

// The title of the printouts.
inline constexpr const char* kPrintWindowTitle = "Print Window";

// What a save-file dialog answered.
struct ZVXFileChoice {
    bool confirmed = false;
    std::string path;
    int32_t error = 0;  // a dialog failure: nonzero, nothing chosen
};

// The dialogs behind the print and save commands. The default shows the
// real ones; tests install a scripted chooser.
class ZVXPrintChooser {
public:
    virtual ~ZVXPrintChooser() = default;
    // The report dialog: true for OK, with reportKind stored.
    virtual bool AskReportKind(QWidget* owner, const std::string& currentCaption, const std::string& programTitle);
    // Printer choice, then page set-up; false when cancelled.
    virtual bool SetupPrinter(QWidget* owner, QPrinter& printer);
    virtual ZVXFileChoice ChooseSaveFile(QWidget* owner, const ZVXSaveFileRequest& request);
};
// The chooser in use (the default unless one is installed; null restores).
ZVXPrintChooser& PrintChooser();
void SetPrintChooser(ZVXPrintChooser* chooser);

// A printout: laid out for the device's metrics, then printed page by page
// in order.
class ZVXPagedPrintout {
public:
    virtual ~ZVXPagedPrintout() = default;
    virtual void SetPrintParams(const ZVXPrintMetrics& metrics) = 0;
    virtual bool HasPage(int32_t page) const = 0;
    virtual std::vector<ZVXPrintedText> PrintPage(int32_t page) = 0;
    // The last page, once laid out.
    virtual int32_t LastPage() const = 0;
};

// The report through the core's report printout.
class ZVXReportPrintout : public ZVXPagedPrintout {
public:
    explicit ZVXReportPrintout(ZVXReportSettings settings) : report_(std::move(settings)) {}
    void SetPrintParams(const ZVXPrintMetrics& m) override { report_.SetPrintParams(m); }
    bool HasPage(int32_t page) const override { return report_.HasPage(page); }
    std::vector<ZVXPrintedText> PrintPage(int32_t page) override { return report_.PrintPage(page); }
    int32_t LastPage() const override { return report_.TotalPages(); }
    ZVXPrintout& Report() { return report_; }

private:
    ZVXPrintout report_;
};

// The detail texts of one error entry, or of all, in slot order.
class PrintAllErrorDetails : public ZVXPagedPrintout {
public:
    // `selected` -1 prints every entry used, else only that one.
    // Each page's header names reportTitle.
    PrintAllErrorDetails(std::string title, const std::vector<ZVXErrorEntry>& entries, int32_t entriesUsed,
                         int32_t selected, std::string reportTitle);
    void SetPrintParams(const ZVXPrintMetrics& metrics) override;
    bool HasPage(int32_t page) const override { return page >= 1 && page <= pageCount_; }
    std::vector<ZVXPrintedText> PrintPage(int32_t page) override;
    int32_t LastPage() const override { return pageCount_; }

    const std::string& Title() const { return title_; }
    int32_t PageCount() const { return pageCount_; }
    int32_t LinesPerPage() const { return linesPerPage_; }
    int32_t CharsPerLine() const { return charsPerLine_; }
    // The next line of the texts; false after the last one.
    bool NextLine(std::string* line);

private:
    int32_t TextsOf(int32_t entry) const;

    std::string title_;
    std::string reportTitle_;
    const std::vector<ZVXErrorEntry>& slots_;
    int32_t start_;
    int32_t end_;
    int32_t entry_;
    int32_t text_ = 0;
    size_t position_ = 0;
    int32_t lineHeight_ = 1;
    int32_t charWidth_ = 1;
    int32_t linesPerPage_ = 0;
    int32_t charsPerLine_ = 0;
    int32_t pageCount_ = 1;
};

// The font and metrics a printout is laid out with on a device.
QFont PrintFont();
ZVXPrintMetrics PrintMetricsOf(const QPaintDevice& device, const QFont& font, int32_t pageWidth,
                               int32_t pageHeight);
// Draws one page's texts, each at its top-left corner.
void PaintPrintedPage(QPainter& painter, const std::vector<ZVXPrintedText>& texts);
// Every page of a printout drawn on white images of `size` pixels at `dpi`
// (pictures of what the printer gets, with the same layout and painter).
std::vector<QImage> RenderPrintout(ZVXPagedPrintout& printout, QSize size, int32_t dpi);

// The application's printer.
class ZVXPrinter {
public:
    // The system's default printer; without one set up on this machine, PDF
    // files in the working directory ("VSLDIAG.PDF", then "VSLDIAG2.PDF"
    // and on: a printout never overwrites an earlier one).
    ZVXPrinter();
    ~ZVXPrinter();
    ZVXPrinter(const ZVXPrinter&) = delete;
    ZVXPrinter& operator=(const ZVXPrinter&) = delete;

    static constexpr const char* kPdfFile = "VSLDIAG.PDF";

    // The name of the system's default printer, empty for none.
    using DefaultPrinterQuery = std::function<std::string()>;
    // Replaces the print system's answer (null restores it); the printer
    // in use stays until the answer changes.
    void SetDefaultPrinterQuery(DefaultPrinterQuery query);
    // Rebuilds the printer for the default printer when that has changed
    // since the printer was made; true when it was rebuilt.
    bool FollowDefaultPrinter();
    const std::string& DefaultPrinterName() const { return defaultName_; }

    // Prints into this PDF file from now on (into the next free name of its
    // numbered series once it exists).
    void UsePdf(const std::string& path);
    QPrinter& Device() { return *printer_; }
    bool IsPdf() const;
    std::string OutputFile() const;
    // Whether the printer or its last job failed.
    bool HasError() const;
    // Follows the default printer, then with an error: the set-up dialog,
    // and true (the caller does not print); false otherwise.
    bool CheckError(QWidget* owner);
    // The set-up dialog; a confirmed set-up clears a job's error.
    void Setup(QWidget* owner);
    // Prints every page of the printout, its page range written into the
    // printer's settings; false (and an error kept) when the job could not
    // start. The number of pages printed.
    bool Print(ZVXPagedPrintout& printout, const std::string& title, int32_t* pages = nullptr);
    // Where the last job went, for the operator ("Printed to <file>" or
    // "Printed on <printer>"); empty before the first one.
    const std::string& LastPrinted() const { return lastPrinted_; }
    // Told that text after every job that printed.
    using PrintedNotice = std::function<void(const std::string&)>;
    void SetPrintedNotice(PrintedNotice notice) { notice_ = std::move(notice); }

    // `path` when no file is there, else the first of its stem followed by
    // 2, 3, ... (before the extension) that is free.
    static std::string FreeFileName(const std::string& path);

private:
    std::string QueryDefault() const;
    void Build(const std::string& defaultName);

    std::unique_ptr<QPrinter> printer_;
    bool jobFailed_ = false;
    DefaultPrinterQuery query_;
    std::string defaultName_;
    std::string lastPrinted_;
    PrintedNotice notice_;
    // The first name of the PDF series, and the file of its latest printout.
    std::string pdfSeries_, pdfFile_;
};

// Control ids of the error details dialog (resource 2016).
enum ZVXErrorDialogId : int32_t {
    kErrorDialogResource = 2016,
    kErrorDialogOk = 1,
    kErrorDialogLine = 101,
    kErrorDialogPrint = 102,
    kErrorDialogSave = 103,
};

// The report dialog (resource 2001): which report to print or save.
class ZVXPrintDialog : public QDialog {
public:
    ZVXPrintDialog(QWidget* parent, const std::string& currentCaption, const std::string& programTitle);
    // 2011 (OK, reportKind stored) or 2012.
    int32_t Execute();
    // A command from a control: OK and Cancel end the dialog, the group box
    // (2006) and 2007 store reportKind and leave it open; others do nothing.
    void Command(int32_t id);
    QGroupBox* Group() const { return group_; }
    QRadioButton* Detailed() const { return detailed_; }
    QRadioButton* Summary() const { return summary_; }
    QRadioButton* Current() const { return current_; }
    ZVXButton* OkButton() const { return ok_; }
    ZVXButton* CancelButton() const { return cancel_; }

protected:
    void reject() override { done(kReportCancel); }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void store_kind();
    QGroupBox* group_;
    QRadioButton* detailed_;
    QRadioButton* summary_;
    QRadioButton* current_;
    ZVXButton* ok_;
    ZVXButton* cancel_;
};
