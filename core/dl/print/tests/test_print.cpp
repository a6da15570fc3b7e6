// The printer module on simulated machines: which queues become devices,
// their inventory lines, and the test page's document, answers and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/message_area.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "print_device.h"
#include "print_ids.h"
#include "print_library.h"
#include "print_test.h"
#include "sim/sim_machine.h"

namespace {

class PrintFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        destroy_library();
        if (window_) plat::destroy_window(window_);
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
    }
    void destroy_library() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    void use_machine_lines(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "print-jobs " << file("jobs") << "\n" << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }
    void identify() {
        library_ = new PrinterDiagnosticLibrary(kPrintModuleName, 1, plat::module_find(kPrintModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    std::string inventory() {
        BuildBuffersEx();
        const char* page = GetDataBufferEx(3, 1);
        return page ? page : "";
    }
    std::vector<PrinterDevice*> devices() const {
        std::vector<PrinterDevice*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<PrinterDevice*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    PrinterTest* page_test() {
        auto d = devices();
        for (int32_t id = 0; !d.empty() && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<PrinterTest*>(d[0]->GetTest(id))) return t;
        return nullptr;
    }
    // The front end's main window as the platform has it: a surface.
    void main_window() {
        plat::WindowSpec spec;
        spec.width = 64, spec.height = 48;
        window_ = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
        ASSERT_NE(window_, plat::Window{});
    }
    struct Outcome {
        bool passed = false;
        std::vector<uint16_t> keys;
        std::string description;
        size_t questions = 0;
    };
    Outcome launch(DiagnosticTest& test, int32_t answer) {
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, answer);
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeInteractive;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        Outcome out;
        const uint32_t before = errors_.Count();
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return out;
        }
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        out.passed = !front.of(WM_DL_TEST_PASSED).empty();
        out.questions = front.of(WM_DL_PROMPT_YES_NO).size();
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.description = e->GetDescription() ? e->GetDescription() : "";
        }
        return out;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    PrinterDiagnosticLibrary* library_ = nullptr;
    plat::Window window_{};
};

class PrintLibrary : public PrintFixture {};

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
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(std::string(d[0]->GetPrinterName()), "Laser");
    EXPECT_EQ(std::string(GetMsgEx(d[0]->GetTitleHandle())), "Printer1");
    EXPECT_EQ(std::string(d[0]->GetKeyword()), "PRINTER1");
    EXPECT_EQ(std::string(GetMsgEx(d[1]->GetDescriptionHandle())), "Photo");
    EXPECT_EQ(std::string(d[1]->GetKeyword()), "PRINTER2");
    EXPECT_EQ(d[0]->GetErrorFamily(), 98);
    ASSERT_NE(page_test(), nullptr);
    const std::string text = inventory();
    for (const char* name : {"Draft", "Laser", "ToFile", "PdfFile", "Half", "Photo"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(PrintLibrary, NoTestablePrinterLeavesNoDevice) {
    use_machine_lines("printer Draft dpi=200\nprinter ToFile port=FILE:\n");
    identify();
    EXPECT_TRUE(devices().empty());
}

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
        destroy_library();
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    }
}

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
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);  // portrait letter by default
    EXPECT_NE(pdf.find("/Width 64 /Height 48"), std::string::npos);
}

TEST_F(PrintPage, EachFailingStepHasItsError) {
    const struct {
        const char* line;
        bool window;
        const char* rename;  // the queue gone before the run
        int32_t answer;
        uint16_t code;
        const char* description;
        size_t questions;
    } cases[] = {
        {"printer Laser\n", true, "Gone", kAnswerYes, kErrCreateDC, "CreateDC Error", 0},
        {"printer Laser\n", false, nullptr, kAnswerYes, kErrPicture, "DIB Section Creation Error", 0},
        {"printer Laser jobs=refused\n", true, nullptr, kAnswerYes, kErrStartDoc, "StartDoc Error", 0},
        {"printer Laser\n", true, nullptr, kAnswerNo, kErrNotPrinting, "Test Page Print Error", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        use_machine_lines(c.line);
        if (c.window) main_window();
        identify();
        auto* test = page_test();
        ASSERT_NE(test, nullptr);
        if (c.rename) test->GetPrinterDevice()->SetPrinterName(c.rename);
        const Outcome o = launch(*test, c.answer);
        EXPECT_FALSE(o.passed);
        EXPECT_EQ(o.keys, (std::vector<uint16_t>{98, 1, c.code}));
        EXPECT_EQ(o.description, c.description);
        EXPECT_EQ(o.questions, c.questions);
        destroy_library();
        if (window_) plat::destroy_window(window_), window_ = {};
        UninitializeEngineDLL();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    }
}

}  // namespace
