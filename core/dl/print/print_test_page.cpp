/*
 * Sends a picture of the main window to the queue as one page and lets the operator judge the
 * paper. CreateTestRecord builds the orientation choice that CreatePrinterDC reads; until it has
 * run, the page is portrait. Execute then goes from queue to picture to format to job, and the
 * first failing step sets the code that is reported at the end. A started job is closed whether or
 * not its document was taken.
 */
#include "print_test_page.h"

#include "contract/message_area.h"
#include "platform/gdi.h"
#include "print_ids.h"
#include "zvx_eng.h"

namespace {

// Letter paper in points; the whole sheet is the document's printable area.
constexpr uint32_t kLetterShort = 612, kLetterLong = 792;

}  // namespace

bool PrinterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    printType_ = std::make_unique<ZVXComboBox>(library, IDS_PARAM_PRINT_TYPE);
    portrait_ = std::make_unique<ZVXItemText>(library, IDS_PARAM_PORTRAIT);
    landscape_ = std::make_unique<ZVXItemText>(library, IDS_PARAM_LANDSCAPE);
    // In the lines below the call comes before && result, so the Begin, Add and End sequence is
    // completed even after a failure.
    bool result = parameters_->Begin(GetTestId());
    result = printType_->Begin(IDS_TITLE_ORIENTATION, kPrintAllLevels) && result;
    result = portrait_->Add(IDS_TITLE_PORTRAIT, 1, 1, kPrintAllLevels) && result;
    result = landscape_->Add(IDS_TITLE_LANDSCAPE, 0, 0, kPrintAllLevels) && result;
    result = printType_->End() && result;
    result = parameters_->End() && result;
    // Registered after the parameters are closed, since the record carries their offset.
    Register({.userLevels = kPrintTestLevels, .interactive = true, .multiTaskMask = 8,
              .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool PrinterTest::CreatePrinterDC(plat::PrinterInfo* printer) {
    plat::PrintBackend* spooler = plat::printing();
    if (!spooler) return false;
    // The spooler is asked for its list again, so a queue that is gone since Identify is found
    // missing here.
    for (plat::PrinterInfo& p : spooler->printers())
        if (p.name == GetPrinterDevice()->GetPrinterName()) {
            *printer = p;
            printer->orientation = Portrait() ? 1 : 2;
            printer->paper_size = 1;
            return true;
        }
    return false;
}

std::string PrinterTest::DocumentFormat(const plat::PrinterInfo& printer) {
    // The wanted formats form the outer loop, so a queue listing ps before pdf still gets PDF.
    for (const char* wanted : {plat::kFormatPdf, plat::kFormatPostScript})
        for (const std::string& f : printer.formats)
            if (f == wanted) return f;
    return {};
}

bool PrinterTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t key1 = GetPrinterDevice()->GetErrorFamily();
    uint16_t code = 0;
    plat::PrinterInfo printer;
    const bool dc = CreatePrinterDC(&printer);
    PostProgress(33, kPrintAllLevels);
    bool printed = false;
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    if (!dc) {
        code = kErrCreateDC;
    } else if (!plat::main_window_snapshot(&pixels, &w, &h) || w == 0 || h == 0 || pixels.size() != size_t(w) * h) {
        // The picture must hold w x h pixels, 3072 for 64 x 48, as the page builders get the sizes
        // separately.
        code = kErrPicture;
    } else {
        plat::PrintBackend* spooler = plat::printing();
        const std::string format = DocumentFormat(printer);
        // A queue that takes neither document format cannot begin one.
        const int32_t job = format.empty() ? 0 : spooler->start_job(printer.name, "Window Contents");
        // An empty format becomes job 0 and so shares the path of a refused job.
        if (job <= 0) {
            code = kErrStartDoc;
        } else {
            const bool portrait = printer.orientation == 1;
            // Landscape swaps the sides: 792 wide and 612 high.
            const uint32_t pw = portrait ? kLetterShort : kLetterLong, ph = portrait ? kLetterLong : kLetterShort;
            const std::string page = format == plat::kFormatPdf ? plat::pdf_page_of_picture(pixels, w, h, pw, ph)
                                                                : plat::ps_page_of_picture(pixels, w, h, pw, ph);
            printed = spooler->send_document(printer.name, job, page, format);
            if (!printed) code = kErrStartPage;
            // Called after a failed send too, so that the started job does not stay open; printed
            // tells the spooler how it went.
            spooler->end_job(printer.name, job, printed);
        }
    }
    PostProgress(66, kPrintAllLevels);
    if (printed) {
        Sleep(kPrintWaitMs);
        if (PromptYesNoId(IDS_IS_PRINTING, true) != kAnswerYes) code = kErrNotPrinting;
    }
    ReportResult(code ? 0 : 1, key1, 1, code);
    FreeMessageArea();
    return true;
}
