/*
 * Prints a picture of a window as a one-page PDF and asks the operator whether it came out.
 * CreateTestRecord builds the portrait and landscape choice and registers the test; Execute later
 * reads that choice through CreatePrinterDC, takes the picture, writes the PDF to a temporary file
 * and submits it. The steps share one code variable: zero means success, and the first step that
 * fails sets it and keeps the later ones from running.
 */
#include "print_test.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "contract/message_area.h"
#include "platform/gdi.h"
#include "print_ids.h"
#include "zvx_eng.h"

namespace {

// Letter paper in points; the whole sheet is the printable area of a PDF.
constexpr uint32_t kLetterShort = 612, kLetterLong = 792;

}  // namespace

PrinterTest::PrinterTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device) {}

bool PrinterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    printType_ = std::make_unique<ZVXComboBox>(library, IDS_PARAM_PRINT_TYPE);
    portrait_ = std::make_unique<ZVXItemText>(library, IDS_PARAM_PORTRAIT);
    landscape_ = std::make_unique<ZVXItemText>(library, IDS_PARAM_LANDSCAPE);
    // The calls nest: the two choices lie inside the combo box, and that lies inside the
    // parameters. Each later call stands left of && result, so a failure does not cut the sequence
    // short.
    bool result = parameters_->Begin(GetTestId());
    result = printType_->Begin(IDS_TITLE_PRINT_TYPE, kPrintAllLevels) && result;
    result = portrait_->Add(IDS_TITLE_PORTRAIT, 1, 1, kPrintAllLevels) && result;
    result = landscape_->Add(IDS_TITLE_LANDSCAPE, 0, 0, kPrintAllLevels) && result;
    result = printType_->End() && result;
    result = parameters_->End() && result;

    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kPrintCategory;
    record.UserLevelMask = kPrintTestLevels;
    record.InteractiveTest = 1;
    record.MultiTaskMask = 8;
    // A negative offset is not stored, as the cast would turn -1 into 0xFFFFFFFF.
    if (parameters_->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(parameters_->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return result;
}

bool PrinterTest::CreatePrinterDC(plat::PrinterInfo* printer) {
    plat::PrintBackend* spooler = plat::printing();
    if (!spooler) return false;
    for (plat::PrinterInfo& p : spooler->printers())
        if (p.name == GetPrinterDevice()->GetPrinterName()) {
            *printer = p;
            // Execute takes the page's shape from this: 1 gives 612 x 792 points, 2 gives 792 x
            // 612.
            printer->orientation = Portrait() ? 1 : 2;
            printer->paper_size = 1;
            return true;
        }
    return false;
}

bool PrinterTest::WindowPicture(plat::Window window, std::vector<uint32_t>* pixels, uint32_t* w, uint32_t* h) {
    // A given window with a surface settles the result: if its snapshot fails, the others are not
    // tried.
    if (window && plat::window_has_surface(window)) return plat::surface_snapshot(window, pixels, w, h);
    for (plat::Window s : plat::surface_windows())
        if (plat::surface_snapshot(s, pixels, w, h)) return true;
    return false;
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
    } else if (!WindowPicture(window, &pixels, &w, &h) || w == 0 || h == 0) {
        code = kErrPicture;
    } else {
        const bool portrait = printer.orientation == 1;
        const std::string pdf = plat::pdf_page_of_picture(pixels, w, h, portrait ? kLetterShort : kLetterLong,
                                                          portrait ? kLetterLong : kLetterShort);
        // The process and test numbers keep runs in two processes from writing to the same file.
        const auto file = std::filesystem::temp_directory_path() /
                          ("vsl-print-" + std::to_string(::getpid()) + "-" + std::to_string(GetTestId()) + ".pdf");
        {
            // The surrounding block closes the stream, which flushes it, before submit gets the
            // path.
            std::ofstream out(file, std::ios::binary);
            out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
        }
        bool takesPdf = false;
        for (const std::string& f : printer.formats) takesPdf = takesPdf || f == "application/pdf";
        if (!takesPdf) code = kErrStartDoc;
        else if (plat::printing()->submit(printer.name, "Window Contents", file.string(), "application/pdf") <= 0)
            code = kErrStartDoc;
        else printed = true;
        // With an error code passed in, a failed removal does not throw and leaves the test's
        // result as it was.
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    PostProgress(66, kPrintAllLevels);
    if (printed) {
        Sleep(kPrintWaitMs);
        // Anything but Yes fails the test, even though the queue accepted the job.
        if (PromptYesNoId(IDS_IS_PRINTING, true) != kAnswerYes) code = kErrNotPrinting;
    }
    // The verdict goes out here; the return value is true after a failure too.
    ReportResult(code ? 0 : 1, key1, 1, code);
    FreeMessageArea();
    return true;
}
