// The printer module on simulated machines: which queues become devices,
// their inventory lines, and the test page's document, answers and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/message_area.h"
#include "platform/gdi.h"
#include "module_fixture.h"
#include "print_device.h"
#include "print_ids.h"
#include "print_library.h"
#include "print_test_page.h"

namespace {

// Runs the printer library against simulated machines described in text lines. A case sets the
// machine lines and, for the page tests, a main window to picture, then calls identify, looks at
// the devices or the inventory, and may launch the page test with a prepared answer and inspect
// the simulated jobs. The machine lines must come before identify, which reads the queues. The
// main window's picture function is set outside the fixture object, so TearDown and next_case both
// clear it.
class PrintFixture : public fwtest::ModuleFixture<PrinterDiagnosticLibrary, PrinterDevice> {
protected:
    PrintFixture() : ModuleFixture(kPrintModuleName) {}
    void TearDown() override {
        drop_library();
        if (window_) plat::destroy_window(window_);
        plat::set_main_window_snapshot(nullptr);
        ModuleFixture::TearDown();
    }
    void next_case() {
        drop_library();
        // Clearing the handle keeps TearDown from destroying the same window twice.
        if (window_) plat::destroy_window(window_), window_ = {};
        plat::set_main_window_snapshot(nullptr);
        ModuleFixture::next_case();
    }
    // The jobs land in the test's folder.
    void use_machine_lines(const std::string& lines) {
        // Hides the base version and puts the jobs folder line ahead of the case's own lines.
        ModuleFixture::use_machine_lines("print-jobs " + file("jobs") + "\n" + lines);
    }
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    void identify() { ASSERT_TRUE(ModuleFixture::identify()); }
    static std::string inventory() { return ModuleFixture::inventory(3); }
    PrinterTest* page_test() const { return test_of<PrinterTest>(); }
    // The front end's main window as a window host pictures it: 64 x 48,
    // each pixel telling its place (red x, green y, blue 5Ah).
    static void main_window() {
        plat::set_main_window_snapshot([](std::vector<uint32_t>* pixels, uint32_t* w, uint32_t* h) {
            *w = 64, *h = 48;
            pixels->resize(64 * 48);
            // Row by row from the top: pixel (1, 0) is 0x01005A and the last, (63, 47), is
            // 0x3F2F5A, which the PostScript case looks for.
            for (uint32_t y = 0; y < 48; ++y)
                for (uint32_t x = 0; x < 64; ++x) (*pixels)[y * 64 + x] = x << 16 | y << 8 | 0x5A;
            return true;
        });
    }
    // A host whose window cannot be pictured.
    static void unpicturable_window() {
        // Execute turns the false into kErrPicture without looking at the sizes.
        plat::set_main_window_snapshot([](std::vector<uint32_t>*, uint32_t*, uint32_t*) { return false; });
    }
    // No host: a test's surface window on the screen.
    void surface_window() {
        plat::WindowSpec spec;
        spec.width = 64, spec.height = 48;
        // window_ keeps the handle so that TearDown or next_case can destroy it.
        window_ = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
        ASSERT_NE(window_, plat::Window{});
    }
    // The operator at the test's window, answering its question.
    Outcome launch(DiagnosticTest& test, int32_t answer) {
        return ModuleFixture::launch(test, std::vector<int32_t>{answer}, {.mode = kDLModeInteractive});
    }
    static std::string read(const std::string& path) {
        // Binary mode keeps the bytes as written, which the checks on picture data and line ends
        // rely on.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    plat::Window window_{};
};

class PrintLibrary : public PrintFixture {};

// Four of the six queues are turned away: Draft on its resolution, ToFile and PdfFile on the port
// in upper and lower case, and Half on its y axis by a single dot. Laser and Photo remain.
TEST_F(PrintLibrary, OnlySharpQueuesThatDoNotPrintToAFileBecomeDevices) {
    use_machine_lines(
        "printer Draft dpi=200\n"
        "printer Laser dpi=600 port=LPT1: default=yes\n"
        "printer ToFile dpi=600 port=FILE:\n"
        "printer PdfFile dpi=600 port=file:///tmp/out.pdf\n"
        "printer Half dpi=600 y-dpi=299\n"
        "printer Photo dpi=1200 port=usb://Vastel/Photo color=yes\n");
    identify();
    const auto d = devices();
    // Stops here on a wrong count, since the lines below index d[0] and d[1].
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(std::string(d[0]->GetPrinterName()), "Laser");
    EXPECT_EQ(std::string(GetMsgEx(d[0]->GetTitleHandle())), "Printer1");
    EXPECT_EQ(std::string(d[0]->GetKeyword()), "PRINTER1");
    EXPECT_EQ(std::string(GetMsgEx(d[1]->GetDescriptionHandle())), "Photo");
    // Photo is the sixth queue but the second device, as the number counts testable queues.
    EXPECT_EQ(std::string(d[1]->GetKeyword()), "PRINTER2");
    EXPECT_EQ(d[0]->GetErrorFamily(), 98);
    ASSERT_NE(page_test(), nullptr);
    const std::string text = inventory();
    for (const char* name : {"Draft", "Laser", "ToFile", "PdfFile", "Half", "Photo"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// ToFile states no resolution and would pass on it, as the simulated default is 600 dpi, so its
// port alone rules it out.
TEST_F(PrintLibrary, NoTestablePrinterLeavesNoDevice) {
    use_machine_lines("printer Draft dpi=200\nprinter ToFile port=FILE:\n");
    identify();
    EXPECT_TRUE(devices().empty());
}

// The second case pins the number mappings: duplex 2 is Vertical and paper 9 is A4. The third has
// no settings, so the lines that need them vanish while colour and duplex fall back to Monochrome
// and Not Supported.
TEST_F(PrintLibrary, InventoryLinesFollowTheSettings) {
    const struct {
        const char* line;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"printer P version=1234\n",
         {"Driver Version", "1234", "Monochrome", "Not Supported", "Portrait", "Letter, 8.5 x 11 inches",
          "600 dots/inch", "Default Printer", "No"},
         {"Color"}},
        {"printer P color=yes duplex=2 collate=yes orientation=landscape paper=9 default=yes\n",
         {"Color", "Vertical", "Supported", "Landscape", "A4 Sheet, 210 x 297 mm", "Yes"},
         {"Monochrome"}},
        {"printer P settings=no\n", {"Monochrome", "Not Supported"}, {"Driver Version", "Copies", "Paper Size"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        use_machine_lines(c.line);
        identify();
        const std::string text = inventory();
        for (const auto& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << " in [" << text << "]";
        for (const auto& s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << s << " in [" << text << "]";
        next_case();
    }
}

// The test page's one control chooses portrait or landscape, and its title
// says so: "Print Type" is the inventory's colour line.
TEST_F(PrintLibrary, TheTestPagesControlIsTitledOrientation) {
    use_machine_lines("printer Laser\n");
    identify();
    auto* test = test_of<PrinterTest>();
    ASSERT_NE(test, nullptr);
    TestParameterLocation where{};
    // The dump below needs this handle and offset, so a negative return ends the test.
    ASSERT_GE(GetTestParamHandleFromRecordEx(test->GetRecordIndex(), &where.handle, &where.offset), 0);
    char dump[2048] = "";
    DumpTestParametersToBuffer(dump, sizeof dump, &where, library_->GetInstance(), 0, 0);
    const std::string text = dump;
    EXPECT_NE(text.find("Title: Orientation\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Print Type"), std::string::npos) << text;
}

// Paper 1 is Letter by the fallback, and 2, 16 and 17 are gaps in the table. Papers 36 and 37 have
// their ids in reverse order, which an id computed from the number would get wrong.
TEST(PrintPaper, UnknownSizesAreLetter) {
    const struct {
        int32_t paper;
        uint32_t id;
    } cases[] = {{1, IDS_LETTER}, {2, IDS_LETTER}, {16, IDS_LETTER}, {17, IDS_LETTER}, {9, 2014}, {37, 2044}, {36, 2045}};
    for (const auto& c : cases) EXPECT_EQ(PaperSizeTextId(c.paper), c.id) << c.paper;
}

class PrintPage : public PrintFixture {};

TEST_F(PrintPage, AYesAfterTheJobPasses) {
    use_machine_lines("printer Laser\n");
    main_window();
    identify();
    auto* test = page_test();
    ASSERT_NE(test, nullptr);
    const Outcome o = launch(*test, kAnswerYes);
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.questions, 1u);
    const auto jobs = sim_->sim_printing()->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Window Contents");
    const std::string pdf = read(jobs[0].file);
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);  // portrait letter by default
    EXPECT_NE(pdf.find("/Width 64 /Height 48"), std::string::npos);
}

// The queue's formats choose the document: PDF when it takes it, else
// PostScript, each one page of the whole picture over letter paper.
TEST_F(PrintPage, TheDocumentIsInAFormatTheQueueTakes) {
    // The ps,pdf row shows that the queue's own order does not decide. The ps row also checks the
    // image matrix [64 0 0 -48 0 48], whose negative height goes with rows stored top first.
    const struct {
        const char* formats;
        const char* ending;
        const char* start;
        std::vector<std::string> marks;
    } cases[] = {
        {"pdf,ps", ".pdf", "%PDF-", {"/Count 1", "/MediaBox [0 0 612 792]", "/Width 64 /Height 48"}},
        {"ps,pdf", ".pdf", "%PDF-", {"/Count 1"}},
        {"ps", ".ps", "%!PS-Adobe-3.0\n",
         {"%%Pages: 1\n", "%%BoundingBox: 0 0 612 792\n", "/PageSize [612 792]", "612 792 scale",
          "/Width 64 /Height 48", "/ImageMatrix [64 0 0 -48 0 48]", "showpage\n%%Trailer\n%%EOF\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formats);
        use_machine_lines(std::string("printer Laser formats=") + c.formats + "\n");
        main_window();
        identify();
        ASSERT_NE(page_test(), nullptr);
        EXPECT_TRUE(launch(*page_test(), kAnswerYes).passed);
        const auto jobs = sim_->sim_printing()->jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, sim::SimJob::Printed);
        ASSERT_TRUE(jobs[0].file.ends_with(c.ending)) << jobs[0].file;
        const std::string doc = read(jobs[0].file);
        EXPECT_EQ(doc.rfind(c.start, 0), 0u);
        for (const auto& m : c.marks) EXPECT_NE(doc.find(m), std::string::npos) << m;
        if (std::string(c.ending) == ".ps") {
            // The picture's rows top first, three hexadecimal bytes a pixel.
            const size_t from = doc.find(" image\n") + 7, to = doc.find('>', from);
            // Line breaks inside the data are dropped so that positions count digits: six for a
            // pixel, 64 x 48 x 6 = 18432 in all.
            std::string hex;
            for (char ch : doc.substr(from, to - from))
                if (ch != '\n') hex += ch;
            EXPECT_EQ(hex.size(), 64u * 48 * 6);
            EXPECT_EQ(hex.substr(0, 12), "00005A01005A");
            EXPECT_EQ(hex.substr(hex.size() - 6), "3F2F5A");
            // First and last occurrence at the same place means the page is shown once.
            EXPECT_EQ(doc.find("showpage"), doc.rfind("showpage"));
        }
        next_case();
    }
}

// Without a window host the screen stands in for the main window: the page
// is the screen's picture, not a failure.
TEST_F(PrintPage, WithoutAWindowHostTheScreenIsPictured) {
    use_machine_lines("printer Laser\n");
    // No picture function is set, so the page is expected at the size of the screen, not at this
    // window's 64 x 48.
    surface_window();
    identify();
    ASSERT_NE(page_test(), nullptr);
    EXPECT_TRUE(launch(*page_test(), kAnswerYes).passed);
    const auto jobs = sim_->sim_printing()->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string size = "/Width " + std::to_string(plat::system_metric(0)) + " /Height " +
                             std::to_string(plat::system_metric(1));
    EXPECT_NE(read(jobs[0].file).find(size), std::string::npos) << size;
}

// Each row breaks one step and leaves the earlier ones working, so its code names that step. The
// question is reached in the last row alone, where the answer No is the failure. A refused
// document leaves a cancelled job behind, while the failures before it leave no job.
TEST_F(PrintPage, EachFailingStepHasItsError) {
    enum Window { Host, Unpicturable };
    const struct {
        const char* line;
        Window window;
        const char* rename;  // the queue gone before the run
        int32_t answer;
        uint16_t code;
        const char* description;
        size_t questions;
        sim::SimJob::State job;  // of the one job, when one was made
        size_t jobs;
    } cases[] = {
        {"printer Laser\n", Host, "Gone", kAnswerYes, kErrCreateDC, "CreateDC Error", 0, {}, 0},
        {"printer Laser\n", Unpicturable, nullptr, kAnswerYes, kErrPicture, "DIB Section Creation Error", 0, {}, 0},
        {"printer Laser jobs=refused\n", Host, nullptr, kAnswerYes, kErrStartDoc, "StartDoc Error", 0, {}, 0},
        {"printer Laser formats=none\n", Host, nullptr, kAnswerYes, kErrStartDoc, "StartDoc Error", 0, {}, 0},
        {"printer Laser documents=refused\n", Host, nullptr, kAnswerYes, kErrStartPage, "StartPage Error", 0,
         sim::SimJob::Cancelled, 1},
        {"printer Laser\n", Host, nullptr, kAnswerNo, kErrNotPrinting, "Test Page Print Error", 1,
         sim::SimJob::Printed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        use_machine_lines(c.line);
        if (c.window == Host) main_window();
        else unpicturable_window();
        identify();
        auto* test = page_test();
        ASSERT_NE(test, nullptr);
        // Renamed after identify, so the device holds a name the spooler does not list and
        // CreatePrinterDC returns false.
        if (c.rename) test->GetPrinterDevice()->SetPrinterName(c.rename);
        const Outcome o = launch(*test, c.answer);
        EXPECT_FALSE(o.passed);
        EXPECT_EQ(o.keys, (std::vector<uint16_t>{98, 1, c.code}));
        EXPECT_EQ(o.description, c.description);
        EXPECT_EQ(o.questions, c.questions);
        const auto jobs = sim_->sim_printing()->jobs();
        // Checked with ASSERT because jobs[0] is read next when a job is expected.
        ASSERT_EQ(jobs.size(), c.jobs);
        if (c.jobs) {
            EXPECT_EQ(jobs[0].state, c.job);
            EXPECT_EQ(jobs[0].file.empty(), c.job == sim::SimJob::Cancelled);
        }
        next_case();
    }
}

}  // namespace
