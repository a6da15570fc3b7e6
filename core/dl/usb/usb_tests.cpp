/*
 * Checks USB hardware through device handles, walks of the controllers' trees, the saved
 * configuration, a diskette file and a Bluetooth helper library. A test's CreateTestRecord builds
 * its controls, if it has some, between BeginParameters and EndParameters, and the latter
 * registers the record. Execute later reads those controls, with a fallback value where they were
 * not created, and in most tests passes a lambda to Attempts, which runs it until it passes, the
 * retries run out or the user terminates. The outcome is then reported under a family, a device
 * key and an error key, and the message area is freed last.
 */
#include "usb_tests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/gdi.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "usb_host_controller.h"
#include "usb_ids.h"
#include "usb_library.h"
#include "usb_node_dialog.h"
#include "usb_tree.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// The one answer of PromptYesNoId that lets a test go on; a different value ends it as aborted.
constexpr int32_t kYesAnswer = 11;
// These and the share and open values below are those of the Windows CreateFile call, which
// device_open takes in the same order.
constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;
constexpr uint32_t kBoardDeviceDescriptor = 0x222004, kBoardConfiguration = 0x222008;
// Highest board number tried. It equals the maximum of the Ports control, so raising that maximum
// alone would let a user ask for more boards than the loop can reach.
constexpr int kMaxBoards = 8;
constexpr const char* kBoardInterface = "{74FEEF57-E4AD-4B02-9A71-5D08DD864B53}";
constexpr uint16_t kBoardStrapPort = 0xF82D;
constexpr uint16_t kCypressVendorId = 0x04B4;
// FileCheck reads this back with one byte to spare into a 64-byte buffer, so a longer text must
// stay within 63 characters.
constexpr const char* kTestText = "This is a test string";
// A formatted 1.44 MB diskette: 2,847 clusters of one 512-byte sector, and
// the sectors of its boot area, FATs and root folder.
constexpr uint64_t kDisketteBytes = 2880ull * 512;
constexpr const char* kHelperLibrary = "zvx_blut.dll";

// USB descriptors store words low byte first: the bytes B4 04 give 0x04B4, whatever the byte order
// of the host.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::string USBTest::Text(uint32_t id) const { return UsbLibrary()->Text(id); }

// The record is filled with its defaults first, so the fields not set here keep them.
// SetRecordIndex gets the index even when it is negative, and the return value is what tells the
// caller of the failure.
bool USBTest::Register(const Flags& flags) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kUsbCategory;
    record.UserLevelMask = flags.userLevels;
    record.QuickTest = flags.quick;
    record.LongTest = flags.complete;
    record.InteractiveTest = flags.interactive;
    record.RunRemotely = flags.remote;
    record.NeedWindowForTest = flags.window;
    // A test without a parameter block, or with one that has no valid offset, keeps the default
    // offset.
    if (parameters_ && parameters_->GetOffset() >= 0)
        record.TestParameterOffset = static_cast<uint32_t>(parameters_->GetOffset());
    const int32_t index = AddTestItemEx(sizeof record, record);
    SetRecordIndex(index);
    return index >= 0;
}

bool USBTest::BeginParameters(int32_t minimum, int32_t maximum, int32_t value) {
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    retries_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_RETRIES_KEY);
    bool ok = parameters_->Begin(GetTestId());
    // Add stands on the left of && so that the control is added even when Begin failed; the
    // failure still reaches the caller.
    return retries_->Add(IDS_USB_RETRIES_TITLE, 0, minimum, maximum, value, value, 10, kDLAllLevels) && ok;
}

bool USBTest::EndParameters(const Flags& flags) {
    const bool ok = parameters_->End();
    // Register comes first in the expression, so the test is registered even when closing the
    // block failed. It must follow End, since it takes the block's offset.
    return Register(flags) && ok;
}

USBTest::Outcome USBTest::Attempts(int32_t retries, const std::function<Outcome()>& attempt, uint32_t prompt,
                                   int promptFrom, int promptUntil) {
    Outcome o;
    // One more attempt than retries: with 3, n runs from 0 to 3 and progress goes from 1 to 4 out
    // of 4. A negative count would make no attempt and return the default outcome, a failure with
    // key 0.
    for (int32_t n = 0; n <= retries && o.result != 1; ++n) {
        o = attempt();
        ReportProgress(n + 1, 0, retries + 1);
        // Checked after the attempt, so a termination replaces even a pass, and before the prompt,
        // so a user who has stopped the test is not asked anything more.
        if (CheckTerminate()) return {-1, 0};
        // Attempts are counted from 1 here. With retries 3 and a range of 1 to 2, failures 1 and 2
        // prompt, failure 3 goes straight on to the last attempt, and failure 4 ends the loop
        // without a prompt.
        if (o.result != 1 && prompt && n + 1 >= promptFrom && n + 1 <= promptUntil && n < retries) PromptOkId(prompt);
    }
    return o;
}

void USBTest::Finish(const Outcome& o, uint16_t key1, uint16_t key2) {
    ReportResult(o.result, key1, key2, o.key3);
    FreeMessageArea();
}

// --- the test board ----------------------------------------------------------

bool USBDescriptorTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    bool ok = BeginParameters(1, 5, 3);
    ports_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_PORTS_KEY);
    ok = ports_->Add(IDS_USB_PORTS_TITLE, 0, 1, 8, 1, 1, 10, kDLAllLevels) && ok;
    // The Ports control has to be added before this call closes the block. The values after the
    // user levels are quick 0 and complete 1, so the test belongs to the long run only.
    return EndParameters({kTechnical, 0, 1}) && ok;
}

// By name on Windows 98/Me, else member b - 1 of the driver's interface
// class; a board at the path "134&0" is left out where port F82Dh's bit 0
// says so and two boards or fewer are wanted.
plat::Handle USBDescriptorTest::OpenBoard(int board, int32_t wanted) {
    char name[32];
    std::snprintf(name, sizeof name, "VSTLUSB%03d", board);
    std::string path = std::string("\\\\.\\") + name;
    // Board numbers start at 1 while interface members start at 0, so board 1 is member 0. On this
    // path the VSTLUSB name serves only the debugger messages.
    if (!IsWindowsVersion(ZVX_WIN_98_ME)) {
        std::string member;
        if (!plat::device_interface_path(kBoardInterface, static_cast<unsigned>(board - 1), &member)) {
            OutputDebugStringW95("\nDriver Open Failed: (%s), SetupDiEnum - GetLastError->%8lx\n", name,
                                 static_cast<unsigned long>(plat::last_error()));
            return plat::kInvalidHandle;
        }
        path = "\\\\.\\" + member;
        OutputDebugStringW95("\nSymbolic Link: (%s)\n", path.c_str());
        // The order of the conditions matters: the port is read only for a board at that path.
        // With three or more boards wanted the board is opened whatever the bit says.
        if (member.find("134&0") != std::string::npos && (Zvx_InportByte(kBoardStrapPort) & 1) && wanted <= 2)
            return plat::kInvalidHandle;
    }
    const plat::Handle h = plat::device_open(path.c_str(), kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle)
        OutputDebugStringW95("\nDriver Open Failed: (%s), CreateFile - GetLastError->%8lx\n", name,
                             static_cast<unsigned long>(plat::last_error()));
    else
        OutputDebugStringW95("\nDriver Open Successful: (%s) Handle = %x\n", name, static_cast<unsigned>(h));
    return h;
}

bool USBDescriptorTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_QUERYING_DEVICE, kDLAllLevels, true);
    const int32_t wanted = ports_ ? ports_->GetValue() : 1;
    uint32_t actual = 0, expected = 0;
    // The values to report are captured by reference, so they outlive the attempt that set them;
    // the count of boards starts again at zero with each attempt.
    auto attempt = [&]() -> Outcome {
        int32_t found = 0;
        for (int b = 1; b <= kMaxBoards && found < wanted; ++b) {
            const plat::Handle h = OpenBoard(b, wanted);
            // A board that does not open is passed over, so gaps in the numbering do no harm. With
            // 2 wanted and boards 1 and 3 present, the loop ends after board 3.
            if (h == plat::kInvalidHandle) continue;
            uint8_t buffer[256] = {};
            uint32_t got = 0;
            // Closes the handle on the failure paths below, so a new check made while the board is
            // open should leave through it. One bad board fails the whole attempt, even if others
            // were good.
            auto fail = [&](uint16_t key3, uint32_t a, uint32_t e) {
                plat::device_close(h);
                actual = a, expected = e;
                return Outcome{0, key3};
            };
            if (!plat::device_control(h, kBoardDeviceDescriptor, buffer, sizeof buffer, buffer, sizeof buffer, &got))
                return fail(kErrGetDeviceDescriptor, 0, 0);
            char text[48];
            std::snprintf(text, sizeof text, "Vendor ID: 0x%x", le16(buffer + 8));
            PostStatusLine(text, kDLAllLevels, true);
            // Byte 1 of a USB descriptor is its type: 1 for a device, 2 for a configuration. In
            // the device descriptor the vendor follows at byte 8 and the product at byte 10.
            if (buffer[1] != 1) return fail(kErrDescriptorType, buffer[1], 1);
            const uint16_t vendor = le16(buffer + 8), product = le16(buffer + 10);
            // Two vendors are accepted, but the report has room for one expected value and names
            // the test board's. The product check below likewise accepts three values and reports
            // one.
            if (vendor != kTestBoardVendorId && vendor != kCypressVendorId) return fail(kErrVendorId, vendor, kTestBoardVendorId);
            if (product != 0x1212 && product != 0x1211 && product != 0x0100) return fail(kErrDeviceId, product, 0x1211);
            // The same buffer is both input and output, so it is cleared to keep bytes of the
            // device descriptor from being sent with, or taken for, the configuration.
            std::memset(buffer, 0, sizeof buffer);
            if (!plat::device_control(h, kBoardConfiguration, buffer, sizeof buffer, buffer, sizeof buffer, &got))
                return fail(kErrGetConfiguration, 0, 0);
            if (buffer[1] != 2) return fail(kErrDescriptorType, buffer[1], 2);
            // Byte 7 of a configuration descriptor holds its attributes, where the USB standard
            // requires bit 7 to be set. The expected 128 is that bit alone: a value of 0xC0
            // passes, 0x40 fails.
            if (!(buffer[7] & 0x80)) return fail(kErrAttributes, buffer[7], 128);
            plat::device_close(h);
            ++found;
        }
        if (found < wanted) {
            actual = static_cast<uint32_t>(found), expected = static_cast<uint32_t>(wanted);
            return {0, kErrTooFewDevices};
        }
        return {1, 0};
    };
    // The user is asked to check the board after the first two failures only; later attempts
    // follow without a question.
    const Outcome o = Attempts(Retries(3), attempt, IDS_USB_VERIFY_BOARD, 1, 2);
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kUsbDescriptorKey, o.key3, actual, expected, 1);
    FreeMessageArea();
    return true;
}

// --- the root hub and the node report ---------------------------------------

bool RootHubDetectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(1, 5, 3);
    // Quick, long and remote runs are allowed, and interactive is 0: no prompt is passed to
    // Attempts, so nobody has to be present.
    return EndParameters({kNotFactory, 1, 1, 0, 1}) && ok;
}

bool RootHubDetectTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_QUERYING_ROOT_HUB, kDLAllLevels, true);
    const Outcome o = Attempts(Retries(3), [] {
        // Being able to open the first host controller's device name is the whole check; nothing
        // is read from it, and the handle is closed at once.
        const plat::Handle h = plat::device_open("\\\\.\\HCD0", kGenericWrite, kShareWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) return Outcome{0, kErrControllerOpen};
        plat::device_close(h);
        return Outcome{1, 0};
    });
    Finish(o, device_->GetErrorFamily(), kUsbRootHubKey);
    return true;
}

bool NodeEnumeration::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    // There is no parameter block and so no Retries control: the enumeration is made once, and the
    // record keeps its default offset.
    Flags f{kNotFactory};
    f.interactive = 1, f.window = 1;
    return Register(f);
}

// The report in dialog 2036, each of its buttons walking the controller
// again. Where nobody can answer a window, the report with its descriptor
// lines goes to the log and the debugger output instead, and the test ends
// aborted as when the dialog cannot be shown.
bool NodeEnumeration::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const std::string description = device_->GetControllerDescription();
    const uint8_t index = device_->GetControllerIndex();
    // The controller's description decides how it is opened, by device interface for an enhanced
    // (EHCI) one and by name for others. The search is case-sensitive.
    const bool byInterface = description.find("Enhanced") != std::string::npos || description.find("EHCI") != std::string::npos;
    auto walk = [&](UsbTree& tree) {
        USBHostController opener;
        return tree.Walk(byInterface ? opener.OpenByInterface(index) : opener.Open(index), index);
    };
    UsbTree first(UsbLibrary(), UsbTree::kTest);
    PostProgress(20, kDLAllLevels);
    // This walk comes before the dialog, so a controller that cannot be walked is reported as a
    // failure without opening a window.
    if (!walk(first)) {
        Finish({0, kErrNodeEnumeration}, device_->GetErrorFamily(), kUsbNodeKey);
        return true;
    }
    PostProgress(40, kDLAllLevels);
    int32_t result = -1;
    if (plat::operator_present()) {
        const usbdlg::Texts texts{Text(IDS_USB_NODE_ENUMERATION), Text(IDS_USB_NODE_INSTRUCTIONS), Text(IDS_USB_MAXIMUM),
                                  Text(IDS_USB_MINIMUM), Text(IDS_USB_EXIT)};
        result = usbdlg::Run(
            texts,
            [&](bool detail, std::string* report) {
                // A new tree for each request, so the report shows what is attached now and
                // carries nothing over from the walk before.
                UsbTree tree(UsbLibrary(), UsbTree::kTest);
                if (!walk(tree)) return false;
                *report = tree.Report(description.c_str(), detail);
                return true;
            },
            window);
    } else {
        const std::string report = first.Report(description.c_str(), true);
        PostLogText(report.c_str(), kDLAllLevels);
        // Each piece keeps its line break. For "a\nb" the first pass sends "a\n" and moves to 2;
        // the second finds no break, sends "b" and sets the position to the size, which ends the
        // loop. An empty report sends nothing.
        for (size_t at = 0; at < report.size();) {  // a line at a time: the debugger takes short texts
            const size_t end = report.find('\n', at);
            const std::string line = report.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            OutputDebugStringW95("%s", line.c_str());
            at = end == std::string::npos ? report.size() : end + 1;
        }
    }
    PostProgress(60, kDLAllLevels);
    // Only a result of 0 carries the error key; a pass, and the -1 that stands when no dialog was
    // run, go out with key 0.
    Finish({result, static_cast<uint16_t>(result == 0 ? kErrNodeEnumeration : 0)}, device_->GetErrorFamily(), kUsbNodeKey);
    return true;
}

bool MultiPortTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    Flags f{kTechnical};
    f.interactive = 1;
    return EndParameters(f) && ok;
}

bool MultiPortTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Without a yes the test ends as aborted, with no error key, before the configuration is
    // looked at.
    if (PromptYesNoId(IDS_USB_MULTIPORT_QUESTION, true) != kYesAnswer) {
        Finish({-1, 0}, device_->GetErrorFamily(), kUsbMultiPortKey);
        return true;
    }
    const std::string mouse = Text(IDS_USB_MULTIPORT_MOUSE);
    const USBDiagnosticLibrary* library = UsbLibrary();
    // This searches the saved configuration, not the bus. Keys count both numbers from 1, as in
    // USBDevice1Controller1, and the first entry containing the mouse text passes.
    const Outcome o = Attempts(Retries(2), [&] {
        for (unsigned i = 1; i <= library->GetControllerCount(); ++i)
            for (unsigned j = 1; j <= library->GetUsb1PortTally(); ++j) {
                // The value starts out empty for each key, so text from the entry before cannot be
                // matched again.
                char key[64], value[256] = {};
                std::snprintf(key, sizeof key, "USBDevice%uController%u", j, i);
                GetSavedCfgVerificationItemEx("USB", key, value, sizeof value);
                if (std::strstr(value, mouse.c_str())) return Outcome{1, 0};
            }
        return Outcome{0, kErrMultiPort};
    }, IDS_USB_MULTIPORT_QUESTION, 1, 1);
    // The question is repeated only after the first failure, as the range passed above is 1 to 1.
    Finish(o, device_->GetErrorFamily(), kUsbMultiPortKey);
    return true;
}

MouseDescTest::MouseDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DeviceDescTest(nameId, keywordId, testId, device,
                     {kUsbMouseKey, kErrMouse, IDS_USB_PLUG_MOUSE, IDS_USB_MOUSE_KEY, IDS_USB_MOUSE_COUNT_TITLE,
                      "Please plug USB Mouse into the USB ports", false}) {}

// The last member of the kind makes Execute read the pen drive counters of the tree instead of the
// mouse ones; the rest are keys and texts.
PenDriveDescTest::PenDriveDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DeviceDescTest(nameId, keywordId, testId, device,
                     {kUsbPenDriveKey, kErrPenDrive, IDS_USB_PLUG_PEN_DRIVE, IDS_USB_PEN_KEY, IDS_USB_PEN_COUNT_TITLE,
                      "Please plug USB PenDrive into the USB Port", true}) {}

bool DeviceDescTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    constexpr int32_t kFactory = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
    DiagnosticLibrary* library = GetLibrary();
    bool ok = BeginParameters(0, 10, 2);
    expected_ = std::make_unique<ZVXSpinButton>(library, kind_.countKey);
    port_ = std::make_unique<ZVXSpinButton>(library, IDS_USB_PORT_KEY);
    controller_ = std::make_unique<ZVXSpinButton>(library, IDS_USB_CONTROLLER_KEY);
    portCheck_ = std::make_unique<ZVXCheckBox>(library, IDS_USB_PORT_CHECK_KEY);
    textPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_USB_TEXT_PROMPT_KEY);
    userPrompt_ = std::make_unique<ZVXEditText>(library, IDS_USB_USER_PROMPT_KEY);
    // These controls are for the factory levels only. Their default of 0 leaves the count open, so
    // for other users one device is enough. The maximum of 20 also keeps port and controller
    // within the byte they are cast to in Execute.
    ok = expected_->Add(static_cast<int32_t>(kind_.countTitle), 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = port_->Add(IDS_USB_PORT_TITLE, 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = controller_->Add(IDS_USB_CONTROLLER_TITLE, 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = portCheck_->Add(IDS_USB_PORT_CHECK_TITLE, 0, 0, kFactory) && ok;
    ok = textPrompt_->Add(IDS_USB_TEXT_PROMPT_TITLE, 0, 0, kFactory) && ok;
    ok = userPrompt_->Add(IDS_USB_USER_PROMPT_TITLE, kind_.userPrompt, kFactory, 256) && ok;
    Flags f{kTechnical};
    f.interactive = 1;
    return EndParameters(f) && ok;
}

bool DeviceDescTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The operator's text is shown once, before the first attempt; the prompt given to Attempts is
    // separate and follows a failure.
    if (textPrompt_ && textPrompt_->IsChecked()) PromptOk(userPrompt_->GetText());
    const uint32_t expected = expected_ ? static_cast<uint32_t>(expected_->GetValue()) : 0;
    uint32_t actual = 0;
    const USBDiagnosticLibrary* library = UsbLibrary();
    // Decides whether a controller whose interface walk failed is tried again by name. One that
    // was walked by interface is not tried again, since a second walk could count its devices
    // twice.
    const bool windows2000 = !IsWindowsVersion(ZVX_WIN_NT51);
    auto attempt = [&]() -> Outcome {
        // One tree takes the walks of all controllers, so its totals are read only after the loop.
        // It is new for each attempt, which keeps a retry from adding to the earlier count.
        UsbTree tree(UsbLibrary(), UsbTree::kTest);
        tree.SetExpected(static_cast<uint8_t>(controller_ ? controller_->GetValue() : 0),
                         static_cast<uint8_t>(port_ ? port_->GetValue() : 0));
        USBHostController opener;
        // Windows 2000 also reaches a controller by name: each is walked once.
        for (uint8_t c = 0; c < library->GetControllerCount(); ++c)
            if (!tree.Walk(opener.OpenByInterface(c), c) && windows2000) tree.Walk(opener.Open(c), c);
        const uint32_t total = kind_.pen ? tree.penDriveTotal : tree.mouseTotal;
        const bool onPort = kind_.pen ? tree.penDriveOnPort : tree.mouseOnPort;
        actual = total;
        // With the port check on, only a device at the chosen controller and port counts, and the
        // expected number is ignored for the result, though both numbers are still reported.
        if (portCheck_ && portCheck_->IsChecked()) return {onPort ? 1 : 0, kind_.key3};
        // With 0 expected, a total of 2 passes and 0 fails; with 2 expected, a total of 1 or 3
        // fails.
        return {total != 0 && (expected == 0 || total == expected) ? 1 : 0, kind_.key3};
    };
    const Outcome o = Attempts(Retries(2), attempt, kind_.prompt, 1, 1);
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kind_.key2, o.key3, actual, expected, 0);
    FreeMessageArea();
    return true;
}

bool SpeedTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    Flags f{kTechnical};
    f.interactive = 1;
    return EndParameters(f) && ok;
}

// The speed file names the speed a tool measured; a "5" stands for the
// 480 Mb/s of USB 2.0, which the test also sees: a high-speed device on a
// USB 2.0 controller's tree.
bool SpeedTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const USBDiagnosticLibrary* library = UsbLibrary();
    const Outcome o = Attempts(Retries(2), [&] {
        std::string text;
        // The file is read again on each attempt, so a measurement made between attempts is seen.
        // Without the digit the controllers are not walked at all.
        if (!USBDiagnosticLibrary::ReadSpeedFile(&text) || text.find('5') == std::string::npos) return Outcome{0, kErrSpeed};
        for (uint8_t c = 0; c < library->GetControllerCount(); ++c) {
            UsbTree tree(UsbLibrary(), UsbTree::kTest);
            USBHostController opener;
            // The name is tried only if the interface walk failed. A controller that neither way
            // reaches is skipped, so the others can still pass the test.
            if (!tree.Walk(opener.OpenByInterface(c), c) && !tree.Walk(opener.Open(c), c)) continue;
            const USBHostController& usb = tree.Controller();
            // Record 0 is tested for the kind of the controller's hub, and the search for devices
            // therefore starts at record 1. The count is checked first, as an empty tree has no
            // record 0.
            if (!usb.GetRecordCount() || usb.GetRecord(0).HubKind != 2) continue;
            for (int n = 1; n < usb.GetRecordCount(); ++n) {
                const UsbPortRecord& r = usb.GetRecord(n);
                // Bytes 2 and 3 of a device descriptor give the USB release the device declares:
                // 00 02 reads as 0x0200 and passes, 10 01 as 0x0110 and does not. Hubs are left
                // out, so a hub alone is not enough.
                if (r.Present && !r.IsHub && le16(r.Connection.DeviceDescriptor + 2) >= 0x0200) return Outcome{1, 0};
            }
        }
        return Outcome{0, kErrSpeed};
    });
    // The family is a fixed one here, not the device's own as in the other tests.
    Finish(o, kUsbSpeedFamily, kUsbSpeedKey);
    return true;
}

// --- the USB floppy ---------------------------------------------------------

bool ConnectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    Flags f{kNotFactory};
    f.interactive = 1;
    return EndParameters(f) && ok;
}

uint16_t ConnectTest::FileCheck(const std::string& folder) {
    char path[512];
    int fd = -1;
    // A name of its own, opened exclusively: nothing already on the medium is touched.
    for (unsigned n = 0; n < 1000 && fd < 0; ++n) {
        // The process number picks the first name and the remainder keeps it to four digits:
        // process 12345 tries VSLU2345.TMP, then VSLU2346.TMP, and 9999 is followed by 0000.
        std::snprintf(path, sizeof path, "%s/VSLU%04u.TMP", folder.c_str(), (static_cast<unsigned>(getpid()) + n) % 10000);
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try. Other errors, such as a write-protected
        // medium, would meet the next name too, so they end the check.
        if (fd < 0 && errno != EEXIST) return kErrCreateFile;
    }
    if (fd < 0) return kErrCreateFile;
    const size_t length = std::strlen(kTestText);
    char back[64] = {};
    // The text has 21 characters and the read asks for 22: getting exactly 21 shows that the file
    // ends where it should. A short write fails as well. The file is closed and removed below on
    // either result.
    const bool ok = ::write(fd, kTestText, length) == static_cast<ssize_t>(length) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                    ::read(fd, back, length + 1) == static_cast<ssize_t>(length) && std::memcmp(back, kTestText, length) == 0;
    ::close(fd);
    ::unlink(path);
    return ok ? 0 : kErrCompare;
}

bool ConnectTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    if (PromptYesNoId(IDS_USB_INSERT_DISKETTE, true) != kYesAnswer) {
        Finish({-1, 0}, device_->GetErrorFamily(), kUsbConnectKey);
        return true;
    }
    // Only a removable drive holding a formatted 1.44 MB diskette is
    // written: a fixed drive never, whatever the settings file says.
    const Outcome o = Attempts(Retries(2), [&] {
        for (const plat::LogicalDrive& d : plat::logical_drives()) {
            // Letters a to i are considered, and the drive type must be removable whatever the
            // letter.
            if (d.letter < 'a' || d.letter > 'i' || d.type != plat::kDriveRemovable) continue;
            const std::string root = std::string(1, static_cast<char>(d.letter - 'a' + 'A')) + ":\\";
            uint64_t bytes = 0;
            // The size must match exactly, 2880 sectors of 512 bytes or 1,474,560 bytes, so a
            // memory stick or a diskette of another format is passed over. A drive whose size
            // cannot be read is skipped too.
            if (!plat::drive_total_bytes(root, &bytes) || bytes != kDisketteBytes) continue;
            char text[64];
            std::snprintf(text, sizeof text, "Testing USB Floppy Drive %s", root.c_str());
            PromptOk(text);
            // The first matching drive decides the attempt, and later ones are not tried. The
            // check gets the folder the platform gives for the letter, while the form with the
            // colon serves the size query and the message.
            const uint16_t key3 = FileCheck(plat::drive_root(d.letter));
            return Outcome{key3 == 0 ? 1 : 0, key3};
        }
        return Outcome{0, kErrFloppyNotFound};
    }, IDS_USB_VERIFY_DISKETTE);
    Finish(o, device_->GetErrorFamily(), kUsbConnectKey);
    return true;
}

// --- Bluetooth ---------------------------------------------------------------

bool BluetoothTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_CONNECTING_BT, kDLAllLevels, true);
    // The key is needed here because a failed load is reported before the derived class takes
    // over; otherwise Call makes its own report.
    const uint16_t key2 = dynamic_cast<BTLocal*>(this) ? kUsbBtLocalKey : kUsbBtDetectKey;
    const plat::Instance helper = plat::module_load(kHelperLibrary);
    auto* call = helper ? reinterpret_cast<int32_t (*)()>(plat::module_symbol(helper, Export())) : nullptr;
    if (!call) {
        PostStatusTty(helper ? "Unable to load function from zvx_blut.dll" : "Unable to load zvx_blut.dll", kDLAllLevels);
        if (helper) plat::module_free(helper);
        ReportResult(0, device_->GetErrorFamily(), key2, kErrDllLoad);
        FreeMessageArea();
        return true;
    }
    // The function lies inside the loaded library, so the library may be freed only after Call has
    // returned, and Call must not keep the pointer.
    Call(call);
    plat::module_free(helper);
    return true;
}

bool BTDetectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    bool ok = BeginParameters(1, 5, 3);
    ports_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_PORTS_KEY);
    ok = ports_->Add(IDS_USB_PORTS_TITLE, 0, 1, 8, 1, 1, 10, kDLAllLevels) && ok;
    return EndParameters({kTechnical, 0, 1}) && ok;
}

void BTDetectTest::Call(int32_t (*call)()) {
    const int32_t wanted = ports_ ? ports_->GetValue() : 1;
    int32_t found = 0;
    // The count lives outside the lambda so that the last attempt's number can be reported. The
    // library function is called anew each time, with no prompt in between.
    const Outcome o = Attempts(Retries(3), [&] {
        PostStatusTty("Calling InitializeBTStack...", kDLAllLevels);
        found = call();
        char text[64];
        std::snprintf(text, sizeof text, "BT devices located in proximity: %d", static_cast<int>(found));
        PostStatusTty(text, kDLAllLevels);
        // More devices than wanted also pass. The error key is set either way, so the result and
        // not the key tells a pass from a failure.
        return Outcome{found >= wanted ? 1 : 0, kErrTooFewDevices};
    });
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kUsbBtDetectKey, o.key3, static_cast<uint32_t>(found),
                           static_cast<uint32_t>(wanted), 1);
    FreeMessageArea();
}

bool BTLocal::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    // Registered without a parameter block, so the test has no retries and Call runs the function
    // once.
    return Register({kTechnical, 0, 1});
}

void BTLocal::Call(int32_t (*call)()) {
    PostStatusTty("Calling FindDevice...", kDLAllLevels);
    const int32_t status = call();
    char text[32];
    std::snprintf(text, sizeof text, "status = %d", static_cast<int>(status));
    PostStatusTty(text, kDLAllLevels);
    // A nonzero status is the pass here, unlike the error keys of FileCheck, where 0 means
    // success.
    ReportResultWithValues(status ? 1 : 0, device_->GetErrorFamily(), kUsbBtLocalKey, kErrBluetooth, 0, 1, 1);
    FreeMessageArea();
}
