// The Error page over a run of the sample module, the details dialog, the
// printouts of the errors and of the report (PDF files in the test's folder,
// pictures of their pages), and the factory mode chooser and clearance logos.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "application.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "error_page.h"
#include "error_record.h"
#include "error_windows.h"
#include "factory_windows.h"
#include "info_panel.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "module_table.h"
#include "platform/clock.h"
#include "printing.h"
#include "prompt_windows.h"
#include "qt_host.h"
#include "sample_window_test.h"
#include "startup.h"
#include "status_page.h"
#include "ui_test_support.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

namespace fs = std::filesystem;
using uitest::ModalWatch;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The pages of a PDF file by its page objects; -1 when it is not one.
int32_t PdfPageCount(const std::string& path) {
    const std::string content = vsltest::ReadFile(path);
    if (content.compare(0, 5, "%PDF-") != 0) return -1;
    static const QRegularExpression page("/Type\\s*/Page(?![a-zA-Z])");
    int32_t n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(content.data(), static_cast<qsizetype>(content.size())));
         it.hasNext(); it.next())
        ++n;
    return n;
}

std::string picture(const std::string& name) { return std::string(VSL_UI_PICTURE_DIR) + "/" + name; }

// Scripted dialogs of the print and save commands.
class ScriptedChooser : public ZVXPrintChooser {
public:
    bool AskReportKind(QWidget*, const std::string& caption, const std::string&) override {
        captions.push_back(caption);
        if (kindAnswer) reportKind = kind;
        return kindAnswer;
    }
    bool SetupPrinter(QWidget*, QPrinter&) override {
        ++setups;
        return true;
    }
    ZVXFileChoice ChooseSaveFile(QWidget*, const ZVXSaveFileRequest& request) override {
        requests.push_back(request);
        return file;
    }
    bool kindAnswer = true;
    int32_t kind = kReportDetailed;
    int32_t setups = 0;
    ZVXFileChoice file;
    std::vector<std::string> captions;
    std::vector<ZVXSaveFileRequest> requests;
};

class ErrorWindows : public uitest::SampleWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SampleWindowTest::SetUp());
        SetPrintChooser(&chooser_);
        // The model exists before the window, as at start-up.
        model_ = std::make_unique<ZVXErrorTabItem>(session_);
        session_.errorPage = model_.get();
        model_->Build();
        session_.settings.programTitle = "Velmoria";
    }
    void HostGone() override {
        session_.errorPage = nullptr;
        model_.reset();
        SetPrintChooser(nullptr);
    }

    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartWindow(0));
        ASSERT_NE(host_->ErrorView(), nullptr);
        host_->Printer().UsePdf(file("printout.pdf"));
    }
    // A run of the quick tests with the first port's test failing.
    void RunFailing() {
        ASSERT_TRUE(SaveZVXItemEx("Sample Behaviour", "SMPPORT0.QUICK", "fail"));
        app_->Command(fe::CM_BEGIN_TESTING);
        ASSERT_EQ(session_.dispatcher->GetRunResult(), 0);
    }
    std::string Cell(int32_t row, int column) const {
        const QTreeWidgetItem* item = host_->ErrorView()->List()->topLevelItem(row);
        return item ? item->text(column).toStdString() : "";
    }

    ScriptedChooser chooser_;
    std::unique_ptr<ZVXErrorTabItem> model_;
};

TEST(ErrorPageGeometry, ButtonsAndColumns) {
    struct Case {
        int32_t widest, buttonWidth;
    };
    for (const Case c : {Case{100, 140}, Case{110, 140}, Case{150, 180}}) {
        SCOPED_TRACE(c.widest);
        const auto r = geom::ErrorPageButtons(800, 400, c.widest);
        const int32_t row = 4 * c.buttonWidth + 45;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r[i], (UiRect{(800 - row) / 2 + int32_t(i) * (c.buttonWidth + 15), 330, c.buttonWidth, 40}));
        }
    }
    EXPECT_EQ(geom::ErrorListColumnWidths(600, false), (std::vector<int32_t>{200, 200, 100, 100}));
    EXPECT_EQ(geom::ErrorListColumnWidths(600, true), (std::vector<int32_t>{150, 150, 100, 100, 100}));
    // The list's columns fit inside its frame and beside a vertical scroll
    // bar: the last column shows without scrolling sideways.
    for (const bool factory : {false, true}) {
        for (const int32_t width : {600, 1000, 1260}) {
            SCOPED_TRACE(std::to_string(width) + (factory ? " factory" : ""));
            QWidget parent;
            ZVXErrorListWindow list(&parent, {0, 0, width, 300}, factory);
            int32_t sum = 0;
            for (int c = 0; c < list.columnCount(); ++c) sum += list.columnWidth(c);
            const int32_t bar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
            EXPECT_LE(sum, width - 2 * list.frameWidth() - bar);
        }
    }
}

TEST_F(ErrorWindows, ARunsErrorsShowOnThePageAndInTheDetailsDialog) {
    Start();
    ZVXErrorTabView* page = host_->ErrorView();
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page->Button(ZVXErrorWindow::kDetails)->isEnabled()) << "nothing to show yet";
    RunFailing();
    RunFailing();
    // One entry for the same error of the same test, counted twice.
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    EXPECT_EQ(page->List()->columnCount(), 4);
    EXPECT_EQ(Cell(0, 0), "Sample Port 0: Quick Check");
    EXPECT_EQ(Cell(0, 1), "Pattern read back differs from the pattern written");
    EXPECT_EQ(Cell(0, 2), "2");
    EXPECT_EQ(Cell(0, 3), "004004005");
    EXPECT_EQ(page->SelectedIndex(), 0);
    EXPECT_TRUE(page->Button(ZVXErrorWindow::kDetails)->isEnabled());
    host_->SelectPage(fe::CM_TAB_ERROR);
    EXPECT_TRUE(host_->Frame()->grab().save(QString::fromStdString(picture("error_page.png"))));

    // Details: both reports, the recommended action, the dialog's controls.
    std::string shown, caption;
    bool shot = false;
    {
        ModalWatch watch([&](QWidget* modal) {
            auto* dialog = dynamic_cast<ZVXErrorDialog*>(modal);
            if (!dialog) return false;
            caption = dialog->windowTitle().toStdString();
            shown = dialog->Edit()->toPlainText().toStdString();
            EXPECT_TRUE(dialog->Edit()->isReadOnly());
            EXPECT_EQ(dialog->Edit()->objectName(), ZVXInfoEdit::kClassName);
            EXPECT_EQ(dialog->Edit()->MakeContextMenu()->actions().size(), 2);
            EXPECT_EQ(dialog->Edit()->document()->defaultTextOption().tabs().size(), 4);
            EXPECT_EQ(dialog->PrintButton()->text().toStdString(), "Print");
            EXPECT_EQ(dialog->SaveButton()->text().toStdString(), "Save");
            // The text spans the dialog's width, above the buttons.
            const QRect edit = dialog->Edit()->geometry();
            EXPECT_EQ(edit.left(), 10);
            EXPECT_EQ(dialog->width() - 1 - edit.right(), 10);
            EXPECT_LT(edit.bottom(), dialog->OkButton()->geometry().top());
            shot = dialog->grab().save(QString::fromStdString(picture("error_details.png")));
            dialog->OkButton()->click();
            return true;
        });
        QTest::mouseClick(page->Button(ZVXErrorWindow::kDetails), Qt::LeftButton);
    }
    EXPECT_EQ(caption, "Error Details");
    EXPECT_EQ(occurrences(shown, "test failed, error code: 004004005"), 2u) << shown;
    EXPECT_NE(shown.find("Check the sample port's cable"), std::string::npos) << shown;
    EXPECT_TRUE(shot);

    // A double click on the entry opens it too.
    bool opened = false;
    {
        ModalWatch watch([&](QWidget* modal) {
            auto* dialog = dynamic_cast<ZVXErrorDialog*>(modal);
            if (!dialog) return false;
            opened = true;
            dialog->OkButton()->click();
            return true;
        });
        QTreeWidget* list = page->List();
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    EXPECT_TRUE(opened);
    // Without a selection Details does nothing.
    page->List()->clearSelection();
    page->CmDetails();

    // The front end's own error: shown in the prompt window and listed
    // under "Front End", though its code is not in the program's table.
    std::string prompted;
    {
        ModalWatch watch([&](QWidget* modal) {
            auto* prompt = dynamic_cast<ZVXPromptWindow*>(modal);
            if (!prompt) return false;
            prompted = prompt->TextControl()->text().toStdString();
            prompt->OkButton()->click();
            return true;
        });
        ZVXErrorClass unknown(9, 9, 9);
        EXPECT_EQ(ReportError(model_.get(), &unknown), 1);
    }
    EXPECT_NE(prompted.find("error code: 009009009"), std::string::npos) << prompted;
    ASSERT_EQ(page->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(1, 0), "Front End");
    EXPECT_EQ(Cell(1, 2), "1");

    // A factory user sees the error number as a fifth column.
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_LINE);
    page->ListRebuilt();
    EXPECT_EQ(page->List()->columnCount(), 5);
    EXPECT_EQ(page->List()->headerItem()->text(3).toStdString(), "mfg error");
    EXPECT_EQ(Cell(0, 3), "041018");
    EXPECT_EQ(Cell(0, 4), "004004005");

    // Clear empties the list and "errors.log"; a second Clear changes nothing.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(page->Button(ZVXErrorWindow::kClear), Qt::LeftButton);
        EXPECT_EQ(page->List()->topLevelItemCount(), 0);
        EXPECT_FALSE(page->Button(ZVXErrorWindow::kDetails)->isEnabled());
        EXPECT_EQ(vsltest::ReadFile(file("errors.log")), "0 0 \r\n");
    }
}

// Print on the page prints every entry's texts, Print in the dialog only
// that entry's; both as PDF pages, with a picture of the first page drawn
// by the same painter code.
TEST_F(ErrorWindows, ErrorsPrintAsPdfPages) {
    Start();
    RunFailing();
    ASSERT_TRUE(SaveZVXItemEx("Sample Behaviour", "SMPPORT1.QUICK", "fail"));
    app_->Command(fe::CM_BEGIN_TESTING);
    ASSERT_EQ(model_->EntriesUsed(), 2);

    ZVXErrorTabView* page = host_->ErrorView();
    const std::string all = file("all.pdf");
    host_->Printer().UsePdf(all);
    // A small page, so that the texts take several.
    host_->Printer().Device().setPageSize(QPageSize(QSizeF(100, 60), QPageSize::Millimeter));
    QTest::mouseClick(page->Button(ZVXErrorWindow::kPrint), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(all));
    PrintAllErrorDetails everything(kPrintWindowTitle, model_->Slots(), model_->EntriesUsed(), -1, ReportProgramTitle(&session_));
    QPrinter& device = host_->Printer().Device();
    const QRect area = device.pageLayout().paintRectPixels(device.resolution());
    everything.SetPrintParams(PrintMetricsOf(device, PrintFont(), area.width(), area.height()));
    EXPECT_GE(everything.PageCount(), 3);
    EXPECT_EQ(PdfPageCount(all), everything.PageCount());
    EXPECT_EQ(device.fromPage(), 1);
    EXPECT_EQ(device.toPage(), everything.PageCount()) << "the printout's range in the printer's settings";

    // The dialog's Print: that entry alone.
    const std::string one = file("one.pdf");
    host_->Printer().UsePdf(one);
    const std::string text = model_->BuildDetailsText(1);
    ZVXErrorDialog dialog(host_->Frame(), kErrorDialogResource, text, model_->Slots(), model_->EntriesUsed(), 1,
                          &host_->Printer(), ReportProgramTitle(&session_));
    dialog.PrintButton()->click();
    PrintAllErrorDetails second(kPrintWindowTitle, model_->Slots(), model_->EntriesUsed(), 1, ReportProgramTitle(&session_));
    second.SetPrintParams(PrintMetricsOf(device, PrintFont(), area.width(), area.height()));
    EXPECT_LT(second.PageCount(), everything.PageCount());
    EXPECT_EQ(PdfPageCount(one), second.PageCount());
    EXPECT_EQ(device.toPage(), second.PageCount());

    // The printed form on a letter page at 100 dpi: header, the entry's
    // lines, the footer.
    const std::vector<QImage> pages = RenderPrintout(everything, QSize(800, 1000), 100);
    ASSERT_EQ(static_cast<int32_t>(pages.size()), everything.PageCount());
    EXPECT_TRUE(pages[0].save(QString::fromStdString(picture("error_printout_page1.png"))));

    // A printer whose job failed asks for set-up instead of printing.
    host_->Printer().UsePdf(dir() + "/missing/folder/x.pdf");
    QTest::mouseClick(page->Button(ZVXErrorWindow::kPrint), Qt::LeftButton);
    EXPECT_TRUE(host_->Printer().HasError());
    EXPECT_EQ(chooser_.setups, 0);
    ZVXErrorDialog again(host_->Frame(), kErrorDialogResource, text, model_->Slots(), model_->EntriesUsed(), 1,
                         &host_->Printer(), ReportProgramTitle(&session_));
    again.PrintButton()->click();
    EXPECT_EQ(chooser_.setups, 1) << "set-up instead of printing";
    EXPECT_FALSE(fs::exists(dir() + "/missing"));
}

TEST_F(ErrorWindows, TheDialogsSaveWritesTitleHeadingAndText) {
    Start();
    RunFailing();
    const std::string text = model_->BuildDetailsText(0);
    ZVXErrorDialog dialog(host_->Frame(), kErrorDialogResource, text, model_->Slots(), model_->EntriesUsed(), 0,
                          &host_->Printer(), ReportProgramTitle(&session_));
    const std::string path = file("error.txt");
    // Cancelled: nothing written.
    chooser_.file = {false, path, 0};
    EXPECT_FALSE(dialog.CmSave());
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(chooser_.requests[0].fileName, "error.txt");
    EXPECT_EQ(chooser_.requests[0].filter, std::string("*.txt\0*.txt", 11));
    // A dialog failure: the warning, nothing written.
    std::string warning, warningCaption;
    {
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            warning = box->text().toStdString();
            warningCaption = box->windowTitle().toStdString();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        chooser_.file = {true, path, 12290};
        EXPECT_FALSE(dialog.CmSave());
    }
    EXPECT_EQ(warning, "GetOpenFileName returned Error  #12290");
    EXPECT_EQ(warningCaption, "WARNING");
    EXPECT_FALSE(fs::exists(path));
    chooser_.file = {true, path, 0};
    EXPECT_TRUE(dialog.CmSave());
    EXPECT_EQ(vsltest::ReadFile(path), "Velmoria 4.15 A\r\nError Details\r\n\r\n" + text);

    // The page's Save writes the list in the errors.log form.
    chooser_.file = {true, file("errors.txt"), 0};
    host_->ErrorView()->CmSave();
    EXPECT_EQ(chooser_.requests.back().fileName, "errors.txt");
    EXPECT_EQ(vsltest::ReadFile(file("errors.txt")), vsltest::ReadFile(file("errors.log")));
}

// The report through the frame's Print command: the report dialog's choice,
// then every page of the report into the PDF.
TEST_F(ErrorWindows, TheReportPrintsAsPdfPagesAndSaves) {
    Start();
    BuildBuffersEx();
    const std::string pdf = file("report.pdf");
    host_->Printer().UsePdf(pdf);
    chooser_.kindAnswer = false;
    host_->Frame()->PostCommand(cmd::kPrint);
    plat::pump_messages();
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(pdf)) << "cancelled in the report dialog";
    ASSERT_EQ(chooser_.captions.size(), 1u);

    chooser_.kindAnswer = true;
    chooser_.kind = kReportDetailed;
    EXPECT_TRUE(host_->PrintCommand(cmd::kPrint));
    ZVXReportSettings settings;
    settings.programTitle = session_.settings.programTitle;
    settings.infoLevel = app_->GetInfoLevel();
    ZVXReportPrintout report(settings);
    QPrinter& device = host_->Printer().Device();
    const QRect area = device.pageLayout().paintRectPixels(device.resolution());
    report.SetPrintParams(PrintMetricsOf(device, PrintFont(), area.width(), area.height()));
    EXPECT_GE(report.Report().TotalPages(), 1);
    EXPECT_EQ(PdfPageCount(pdf), report.Report().TotalPages());
    EXPECT_EQ(device.fromPage(), 1);
    EXPECT_EQ(device.toPage(), report.Report().TotalPages());
    ZVXReportPrintout drawn(settings);
    const std::vector<QImage> pages = RenderPrintout(drawn, QSize(800, 1000), 100);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(pages[0].save(QString::fromStdString(picture("report_printout_page1.png"))));

    // Printer Setup asks the chooser; Save As writes the report file.
    EXPECT_TRUE(host_->PrintCommand(cmd::kPrinterSetup));
    EXPECT_EQ(chooser_.setups, 1);
    chooser_.file = {true, file("inv.out"), 0};
    EXPECT_TRUE(host_->PrintCommand(cmd::kSaveAs));
    EXPECT_EQ(vsltest::ReadFile(file("inv.out")).rfind(session_.settings.programTitle + "\n", 0), 0u);
    EXPECT_FALSE(host_->PrintCommand(cmd::kExit));

    // Without a printer set up, the printer writes a PDF file in the
    // working directory.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        ZVXPrinter fallback;
        EXPECT_TRUE(fallback.IsPdf());
        EXPECT_EQ(fs::path(fallback.OutputFile()).filename(), ZVXPrinter::kPdfFile);
        EXPECT_FALSE(fallback.HasError());
    }
}

// Each printout into a PDF file gets a file of its own (the next free name
// of the series), and the operator is told where it went.
TEST_F(ErrorWindows, EachPrintoutGetsAFileOfItsOwnAndSaysWhere) {
    Start();
    RunFailing();
    ZVXButton* print = host_->ErrorView()->Button(ZVXErrorWindow::kPrint);
    const std::vector<std::string> files = {file("printout.pdf"), file("printout2.pdf"), file("printout3.pdf")};
    for (const std::string& expected : files) {
        SCOPED_TRACE(expected);
        QTest::mouseClick(print, Qt::LeftButton);
        EXPECT_TRUE(fs::exists(expected));
        EXPECT_EQ(host_->Printer().LastPrinted(), "Printed to " + expected);
        const std::string lines = host_->StatusPage()->TextArea()->toPlainText().toStdString();
        EXPECT_NE(lines.find("Printed to " + expected), std::string::npos) << lines;
    }
    EXPECT_GE(PdfPageCount(files[0]), 1) << "the first printout is kept";

    // Names without an extension, and folders with a dot in their name.
    fs::create_directory(file("a.b"));
    std::ofstream(file("a.b/x")) << "taken";
    EXPECT_EQ(ZVXPrinter::FreeFileName(file("a.b/x")), file("a.b/x2"));
    EXPECT_EQ(ZVXPrinter::FreeFileName(file("a.b/y")), file("a.b/y"));
}

// The report dialog itself: OK stores the choice, Cancel keeps the last one.
TEST_F(ErrorWindows, TheReportDialogStoresItsChoiceOnOk) {
    reportKind = kReportDetailed;
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        ZVXPrintDialog dialog(nullptr, "Memory", session_.settings.programTitle);
        EXPECT_TRUE(dialog.Detailed()->isChecked());
        EXPECT_NE(dialog.Current()->text().toStdString().find("Memory"), std::string::npos);
        ModalWatch watch([&](QWidget* modal) {
            if (modal != &dialog) return false;
            dialog.Summary()->click();
            (ok ? dialog.OkButton() : dialog.CancelButton())->click();
            return true;
        });
        EXPECT_EQ(dialog.Execute(), ok ? kReportOk : kReportCancel);
        EXPECT_EQ(reportKind, kReportSummary) << "the summary chosen once stays";
    }
    reportKind = kReportSummary;
}

// A click on the group box, or command 2007, stores the choice and leaves
// the dialog open; 2013 does nothing; a later Cancel keeps what was stored.
TEST_F(ErrorWindows, TheReportDialogStoresItsChoiceWithoutClosing) {
    reportKind = kReportDetailed;
    ZVXPrintDialog dialog(nullptr, "Memory", session_.settings.programTitle);
    bool stayedOpen = false;
    ModalWatch watch([&](QWidget* modal) {
        if (modal != &dialog) return false;
        dialog.Current()->click();
        QTest::mouseClick(dialog.Group(), Qt::LeftButton, {}, QPoint(dialog.Group()->width() - 4, 4));
        EXPECT_EQ(reportKind, kReportCurrentCategory);
        dialog.Summary()->click();
        dialog.Command(2013);
        EXPECT_EQ(reportKind, kReportCurrentCategory);
        dialog.Command(kReportStoreKind);
        EXPECT_EQ(reportKind, kReportSummary);
        stayedOpen = dialog.isVisible();
        dialog.Detailed()->click();
        dialog.CancelButton()->click();
        return true;
    });
    EXPECT_EQ(dialog.Execute(), kReportCancel);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(reportKind, kReportSummary) << "Cancel stores nothing";
}

// The printer follows the system's default printer when printing: a
// changed default replaces the printer (and its failed job); a default not
// set up here prints into the PDF file in the working directory.
TEST_F(ErrorWindows, APrinterFollowsTheDefaultPrinterWhenPrinting) {
    Start();
    RunFailing();
    ZVXPrinter& printer = host_->Printer();
    std::string name = printer.DefaultPrinterName();
    printer.SetDefaultPrinterQuery([&name] { return name; });
    EXPECT_FALSE(printer.FollowDefaultPrinter()) << "unchanged";
    EXPECT_EQ(printer.OutputFile(), file("printout.pdf"));

    // The old printer's job failed; the new one has no error and prints.
    printer.UsePdf(dir() + "/missing/x.pdf");
    QTest::mouseClick(host_->ErrorView()->Button(ZVXErrorWindow::kPrint), Qt::LeftButton);
    ASSERT_TRUE(printer.HasError());
    name = "Office Laser 5";
    QTest::mouseClick(host_->ErrorView()->Button(ZVXErrorWindow::kPrint), Qt::LeftButton);
    EXPECT_EQ(chooser_.setups, 0) << "no set-up for the old printer's error";
    EXPECT_EQ(printer.DefaultPrinterName(), name);
    EXPECT_FALSE(printer.HasError());
    EXPECT_TRUE(printer.IsPdf());
    EXPECT_EQ(fs::path(printer.OutputFile()).parent_path(), fs::path(dir()));
    EXPECT_EQ(fs::path(printer.OutputFile()).filename(), ZVXPrinter::kPdfFile);
    EXPECT_GE(PdfPageCount(printer.OutputFile()), 1);
    EXPECT_FALSE(printer.FollowDefaultPrinter());
    EXPECT_FALSE(fs::exists(dir() + "/missing"));

    // Printer Setup follows it too.
    name.clear();
    printer.UsePdf(file("kept.pdf"));
    EXPECT_TRUE(host_->PrintCommand(cmd::kPrinterSetup));
    EXPECT_EQ(chooser_.setups, 1);
    EXPECT_EQ(fs::path(printer.OutputFile()).filename(), ZVXPrinter::kPdfFile);
    printer.SetDefaultPrinterQuery(nullptr);
}

TEST(ErrorPrintout, LinesPagesHeaderAndFooter) {
    const std::string title = "Velmoria";
    std::vector<ZVXErrorEntry> entries(kErrorEntrySlots);
    entries[0].count = 2;
    entries[0].details = {"a\r\nb\r\nc\r\n", "d"};
    entries[1].count = 60;  // more occurrences than texts kept
    entries[1].details = {"e\r\n\r\nf\r\n"};
    entries[2].count = 1;
    entries[2].details = {"unused"};  // beyond the entries used
    // 12 units a line, 10 lines a page: 6 text rows.
    const ZVXPrintMetrics m{10, 2, 8, 800, 120};
    struct Case {
        int32_t selected;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{0, {"a", "b", "c", "d"}}, Case{1, {"e", "", "f"}}, Case{-1, {"a", "b", "c", "d", "e", "", "f"}},
                          Case{2, {}}}) {
        SCOPED_TRACE(c.selected);
        PrintAllErrorDetails p(kPrintWindowTitle, entries, 2, c.selected, title);
        p.SetPrintParams(m);
        EXPECT_EQ(p.LinesPerPage(), 10);
        EXPECT_EQ(p.CharsPerLine(), 100);
        const int32_t pages = std::max<int32_t>((static_cast<int32_t>(c.lines.size()) + 5) / 6, 1);
        EXPECT_EQ(p.PageCount(), pages);
        std::vector<std::string> printed;
        for (int32_t n = 1; p.HasPage(n); ++n) {
            const std::vector<ZVXPrintedText> texts = p.PrintPage(n);
            ASSERT_EQ(texts.size(), 8u);
            EXPECT_EQ(texts[0].y, 0);
            EXPECT_EQ(texts[0].text, "Velmoria listing  (Page: " + std::to_string(n) + ")");
            for (size_t r = 1; r <= 6; ++r) {
                EXPECT_EQ(texts[r].y, int32_t(r + 1) * 12);
                printed.push_back(texts[r].text);
            }
            const std::string footer = "End of Page: " + std::to_string(n);
            EXPECT_EQ(texts[7].text, footer);
            EXPECT_EQ(texts[7].y, 9 * 12);
            EXPECT_EQ(texts[7].x, (50 - int32_t(footer.size()) / 2) * 8);
        }
        EXPECT_FALSE(p.HasPage(pages + 1));
        // The lines in order, then single blanks.
        ASSERT_GE(printed.size(), c.lines.size());
        for (size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(printed[i], i < c.lines.size() ? c.lines[i] : " ") << i;
    }

    // Print with no entries: one page of blank rows between header and footer.
    PrintAllErrorDetails none(kPrintWindowTitle, entries, 0, -1, title);
    none.SetPrintParams(m);
    EXPECT_EQ(none.PageCount(), 1);
    const std::vector<ZVXPrintedText> blank = none.PrintPage(1);
    ASSERT_EQ(blank.size(), 8u);
    for (size_t r = 1; r <= 6; ++r) EXPECT_EQ(blank[r].text, " ");
    EXPECT_EQ(blank[7].text, "End of Page: 1");

    // Texts without a last line end still get their lines printed: three
    // one-line texts on pages of one row take three pages.
    entries[0].count = 3;
    entries[0].details = {"x", "y", "z"};
    PrintAllErrorDetails small(kPrintWindowTitle, entries, 1, 0, title);
    small.SetPrintParams({10, 2, 8, 800, 60});
    EXPECT_EQ(small.PageCount(), 3);
    // A page smaller than the header and footer still makes progress.
    PrintAllErrorDetails tiny(kPrintWindowTitle, entries, 1, 0, title);
    tiny.SetPrintParams({10, 2, 8, 800, 0});
    EXPECT_EQ(tiny.PageCount(), 3);
    EXPECT_EQ(tiny.PrintPage(1)[1].text, "x");
}

TEST_F(ErrorWindows, ModeChooserAnswersItsKeysButtonsAndClose) {
    Start();
    struct Case {
        const char* name;
        std::function<void(ZVXFPIAModeWindow*)> act;
        int32_t mode;
    };
    const std::vector<Case> cases = {
        {"c", [](ZVXFPIAModeWindow* w) { QTest::keyClick(w, Qt::Key_C, Qt::NoModifier); }, 1},
        {"C", [](ZVXFPIAModeWindow* w) { QTest::keyClick(w, Qt::Key_C, Qt::ShiftModifier); }, 1},
        {"n", [](ZVXFPIAModeWindow* w) { QTest::keyClick(w, Qt::Key_N, Qt::NoModifier); }, 0},
        {"Clearance", [](ZVXFPIAModeWindow* w) { w->ClearanceButton()->click(); }, 1},
        {"Normal", [](ZVXFPIAModeWindow* w) { w->NormalButton()->click(); }, 0},
        {"close", [](ZVXFPIAModeWindow* w) { w->close(); }, 0},
        {"Enter is not a choice, then c", [](ZVXFPIAModeWindow* w) {
             QTest::keyClick(w, Qt::Key_Return, Qt::NoModifier);
             QTest::keyClick(w, Qt::Key_X, Qt::NoModifier);
             EXPECT_TRUE(w->isVisible());
             QTest::keyClick(w, Qt::Key_C, Qt::NoModifier);
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalWatch watch([&](QWidget* modal) {
            auto* w = dynamic_cast<ZVXFPIAModeWindow*>(modal);
            if (!w) return false;
            EXPECT_EQ(w->Caption()->text().toStdString(), "FPIA Mode");
            EXPECT_TRUE(w->NormalButton()->isDefault());
            EXPECT_EQ(w->ClearanceButton()->x(), w->NormalButton()->x() + w->NormalButton()->width() + 20);
            c.act(w);
            return true;
        });
        EXPECT_EQ(host_->RunClearanceWindow(), c.mode);
    }
    // The layout rules.
    FixedMetrics fixed;
    const geom::ModeChooserLayout l = geom::ModeChooserWindowLayout(fixed, {60, 13}, {55, 13});
    EXPECT_EQ(l.window, (UiRect{(800 - 210) / 2, (553 - 106) / 2, 210, 106}));
    EXPECT_EQ(l.caption, (UiRect{75, 20, 60, 13}));
    EXPECT_EQ(l.normal, (UiRect{20, 53, 75, 33}));
    EXPECT_EQ(l.clearance, (UiRect{115, 53, 75, 33}));
    // A caption wider than the buttons sets the width.
    EXPECT_EQ(geom::ModeChooserWindowLayout(fixed, {300, 13}, {55, 13}).window.width, 340);
}

TEST_F(ErrorWindows, ClearanceLogosBlinkAndStretch) {
    Start();
    host_->ShowClearanceLogos();
    host_->ShowClearanceLogos();
    std::vector<ZVXClearanceLogoWindow*> logos;
    for (QWidget* w : host_->StatusPage()->Container()->findChildren<QWidget*>())
        if (auto* logo = dynamic_cast<ZVXClearanceLogoWindow*>(w)) logos.push_back(logo);
    ASSERT_EQ(logos.size(), 2u) << "created once";
    ZVXClearanceLogoWindow* logo = logos[0];
    EXPECT_TRUE(logo->Blinking());
    EXPECT_EQ(logo->Bitmap(0).size(), logo->Bitmap(1).size());
    EXPECT_NE(logo->Bitmap(0), logo->Bitmap(1));
    // Resized by its parent: the shown picture fills the new size; each
    // tick shows the other one.
    logo->resize(300, 90);
    for (int32_t tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(logo->Shown(), tick % 2);
        const QImage seen = logo->grab().toImage();
        ASSERT_EQ(seen.size(), QSize(300, 90));
        const QImage& bitmap = logo->Bitmap(logo->Shown());
        EXPECT_EQ(seen.pixelColor(1, 1), bitmap.pixelColor(0, 0));
        EXPECT_EQ(seen.pixelColor(298, 88), bitmap.pixelColor(bitmap.width() - 1, bitmap.height() - 1));
        if (tick == 0) {
            EXPECT_TRUE(seen.save(QString::fromStdString(picture("clearance_logo.png"))));
        }
        logo->Tick();
    }
}

}  // namespace
