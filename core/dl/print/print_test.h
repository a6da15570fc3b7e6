// The printer test page: a picture of the front end's main window stretched
// over the page in the chosen orientation, handed to the queue as a
// one-page document, then the operator's Yes or No.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "dl_test.h"
#include "platform/printing.h"
#include "print_device.h"

class PrinterTest : public DiagnosticTest {
public:
    PrinterTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    PrinterDevice* GetPrinterDevice() const { return static_cast<PrinterDevice*>(GetDevice()); }
    const ZVXItemText* PortraitItem() const { return portrait_.get(); }
    bool Portrait() const { return !portrait_ || portrait_->IsSelected(); }

private:
    // The printer's "device context": its queue as the spooler lists it.
    bool CreatePrinterDC(plat::PrinterInfo* printer);
    // The main window's picture: the window given at launch, else the
    // first window with a surface.
    static bool WindowPicture(plat::Window window, std::vector<uint32_t>* pixels, uint32_t* w, uint32_t* h);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> printType_;
    std::unique_ptr<ZVXItemText> portrait_, landscape_;
};
