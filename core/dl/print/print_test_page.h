// The printer test page: a picture of the front end's main window stretched
// over the page in the chosen orientation, handed to the queue as a
// one-page PDF or PostScript document (PDF when the queue takes both), then
// the operator's Yes or No.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "platform/printing.h"
#include "print_test_base.h"

class PrinterTest : public PrintTest {
public:
    using PrintTest::PrintTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    const ZVXItemText* PortraitItem() const { return portrait_.get(); }
    bool Portrait() const { return !portrait_ || portrait_->IsSelected(); }

private:
    // The printer's "device context": its queue as the spooler lists it.
    bool CreatePrinterDC(plat::PrinterInfo* printer);
    // The document format for the queue; empty when it takes neither.
    static std::string DocumentFormat(const plat::PrinterInfo& printer);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> printType_;
    std::unique_ptr<ZVXItemText> portrait_, landscape_;
};
