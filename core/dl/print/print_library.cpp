/*
 * Turns the spooler's list of queues into inventory lines and test devices. Identify runs the base
 * class first, takes the lock on the test parameter area and then walks the queues. A queue that
 * passes IsTestablePrinter gets a numbered device with the printer tests, plus driver and port
 * nodes under its record; the others get their inventory lines alone. The group node above the
 * devices is made when the first testable queue turns up, and its index is kept in the object for
 * those that follow.
 */
#include "print_library.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "print_device.h"
#include "print_ids.h"
#include "print_roster.h"
#include "zvx_eng.h"

namespace {

// The cast to unsigned char is needed: toupper is undefined for a negative value, which a char
// above 0x7F can be.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A queue whose device is a file (a Windows "FILE:" port, a CUPS file: URI)
// is never tested, in any case of the letters.
bool IsTestablePrinter(const plat::PrinterInfo& p) {
    return p.x_dpi >= kPrintMinDpi && p.y_dpi >= kPrintMinDpi && Upper(p.port).find("FILE") == std::string::npos;
}

}  // namespace

uint32_t PaperSizeTextId(int32_t paper) {
    // The ids do not follow the paper numbers (9 gives 2014, 36 gives 2045, 37 gives 2044), so
    // this takes a lookup, not an offset.
    static const std::pair<int32_t, uint32_t> kPapers[] = {
        {3, 2018},  {4, 2019},  {5, 2012},  {6, 2020},  {7, 2021},  {8, 2022},  {9, 2014},  {10, 2023},
        {11, 2024}, {12, 2025}, {13, 2026}, {14, 2027}, {15, 2028}, {18, 2029}, {19, 2030}, {20, 2031},
        {21, 2032}, {22, 2033}, {23, 2034}, {24, 2015}, {25, 2016}, {26, 2017}, {27, 2035}, {28, 2036},
        {29, 2037}, {30, 2038}, {31, 2039}, {32, 2040}, {33, 2041}, {34, 2042}, {35, 2043}, {36, 2045},
        {37, 2044},
    };
    for (const auto& [number, id] : kPapers)
        if (number == paper) return id;
    // Numbers without a row, such as 1, 2, 16 and 17, read as Letter.
    return IDS_LETTER;
}

PrinterDiagnosticLibrary::PrinterDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                   DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kPrintAreaUnits) {}

bool PrinterDiagnosticLibrary::Identify() {
    const bool identified = DiagnosticLibrary::Identify();
    // The lock is tried even when the base class failed, so its release below depends on locked
    // alone.
    const bool locked = LockTestParameterArea();
    bool result = true;
    if (identified && locked) result = IdentifyPrinters();
    if (locked) UnlockTestParameterArea();
    return identified && locked && result;
}

void PrinterDiagnosticLibrary::AddPrinterInventory(const plat::PrinterInfo& p) {
    // The doubled size leaves room for a number, a space and a full dpi text: at most 11 + 1 + 79
    // characters and the terminator, 92 of 160.
    char text[2 * kPrintTextSize], dpi[kPrintTextSize] = {};
    auto line = [&](uint32_t label, const std::string& value, bool detail) {
        AddInspectItemIdText(kPrintCategory, detail, label, value.c_str(), 1);
    };
    auto ids = [&](uint32_t label, uint32_t value, bool detail) { AddInspectItemIds(kPrintCategory, detail, label, value, 1); };
    if (!p.name.empty()) line(IDS_SYSTEM, p.name, false);
    if (!p.driver.empty()) line(IDS_DRIVER, p.driver, false);
    if (p.has_settings) line(IDS_DRIVER_VERSION, std::to_string(p.driver_version), false);
    ids(IDS_DEFAULT_PRINTER, p.is_default ? IDS_YES : IDS_NO, false);
    if (!p.print_processor.empty()) line(IDS_PRINT_PROCESSOR, p.print_processor, true);
    if (!p.port.empty()) line(IDS_PORT, p.port, true);
    // The x value decides for both lines: at zero neither is written.
    if (p.has_settings && p.x_dpi > 0) {
        LoadModuleString(IDS_DOTS_PER_INCH, dpi, sizeof dpi);
        std::snprintf(text, sizeof text, "%d %s", p.x_dpi, dpi);
        line(IDS_XRESOLUTION, text, true);
        std::snprintf(text, sizeof text, "%d %s", p.y_dpi, dpi);
        line(IDS_YRESOLUTION, text, true);
    }
    ids(IDS_PRINT_TYPE, p.has_settings && p.color ? IDS_COLOR : IDS_MONOCHROME, true);
    if (!p.data_type.empty()) line(IDS_DATA_TYPE, p.data_type, true);
    // Without settings the duplex value is not used; a value outside 1 to 3 also ends as not
    // supported.
    const uint32_t duplex = !p.has_settings || p.duplex == 0 ? IDS_NOT_SUPPORTED
                            : p.duplex == 1                  ? IDS_SIMPLEX
                            : p.duplex == 2                  ? IDS_VERTICAL
                            : p.duplex == 3                  ? IDS_HORIZONTAL
                                                             : IDS_NOT_SUPPORTED;
    ids(IDS_DUPLEX, duplex, true);
    ids(IDS_COLLATION, p.has_settings && p.collate ? IDS_SUPPORTED : IDS_NOT_SUPPORTED, true);
    if (p.has_settings) {
        line(IDS_COPIES, std::to_string(p.copies), true);
        line(IDS_SCALE, std::to_string(p.scale), true);
        ids(IDS_ORIENTATION, p.orientation == 2 ? IDS_LANDSCAPE_TEXT : IDS_PORTRAIT_TEXT, true);
        ids(IDS_PAPER_SIZE, PaperSizeTextId(p.paper_size), true);
    }
    AddInspectBlankLines(kPrintCategory, false, 1);
}

void PrinterDiagnosticLibrary::AddPrinterLines(const plat::PrinterInfo& p, int32_t deviceRecord) {
    auto add = [&](uint32_t label, const std::string& value) {
        if (value.empty()) return;
        AddGroupNode(kPrintCategory, AddModuleMessage(label, nullptr), deviceRecord, AddMsgEx(value.c_str()));
    };
    add(IDS_DRIVER, p.driver);
    add(IDS_PORT, p.port);
}

bool PrinterDiagnosticLibrary::IdentifyPrinters() {
    plat::PrintBackend* spooler = plat::printing();
    // A machine without a spooler, or below without queues, counts as success and gets no heading.
    if (!spooler) return true;
    const std::vector<plat::PrinterInfo> printers = spooler->printers();
    if (printers.empty()) return true;
    bool result = true;
    AddInspectHeadingId(kPrintCategory, false, IDS_PRINTER_DRIVERS, 0);
    int count = 0;
    for (const plat::PrinterInfo& p : printers) {
        // Such a queue is passed over before count goes up, so it leaves no gap in the device
        // numbers.
        if (!IsTestablePrinter(p)) {
            AddPrinterInventory(p);
            continue;
        }
        if (!rootCreated_) {
            rootIndex_ = AddGroupNode(kPrintCategory, AddModuleMessage(IDS_PRINTERS, nullptr));
            rootCreated_ = true;
        }
        ++count;
        char title[kPrintTextSize] = {}, keyword[kPrintTextSize] = {}, description[kPrintTextSize] = {};
        LoadModuleString(IDS_PRINTER, title, sizeof title);
        LoadModuleString(IDS_KEY_PRINTER, keyword, sizeof keyword);
        // Appends the number to the loaded text within what is left of the buffer: Printer becomes
        // Printer1, PRINTER becomes PRINTER1.
        std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), "%d", count);
        std::snprintf(keyword + std::strlen(keyword), sizeof keyword - std::strlen(keyword), "%d", count);
        // The 79 is kPrintTextSize less the terminator and must change with it. This cut name is
        // for display; the test finds its queue by the full name set below.
        std::snprintf(description, sizeof description, "%.79s", p.name.c_str());
        const int32_t id = GetNextDeviceId();
        if (id < 0) {
            result = false;
            continue;
        }
        auto* device = new PrinterDevice(title, description, keyword, id, this, rootIndex_, kPrinterTests);
        SetDevice(device, id);
        if (GetDevice(id) != device) {
            result = false;
            continue;
        }
        device->SetErrorFamily(kPrintErrorFamily);
        // CreatePrinterDC compares this with the spooler's names, so it must be the queue's name
        // unchanged.
        device->SetPrinterName(p.name.c_str());
        AddPrinterInventory(p);
        AddPrinterLines(p, device->GetRecordIndex());
        result = device->Identify();
    }
    return result;
}
