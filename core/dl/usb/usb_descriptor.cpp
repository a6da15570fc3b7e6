/*
 * Opens the test boards one by one through their driver and checks the device and configuration
 * descriptors that each returns. Execute runs an attempt, repeated through Attempts, that calls
 * OpenBoard for successive board numbers until enough boards have passed. OpenBoard tells a board
 * that is absent, which is skipped, from one that is present but will not open, which fails the
 * attempt. The values behind a failure are kept outside the attempt so that the report after the
 * last one can show them.
 */
#include "usb_descriptor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/errors.h"
#include "usb_ids.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kBoardDeviceDescriptor = 0x222004, kBoardConfiguration = 0x222008;
constexpr int kMaxBoards = 8;
constexpr const char* kBoardInterface = "{74FEEF57-E4AD-4B02-9A71-5D08DD864B53}";
constexpr uint16_t kBoardStrapPort = 0xF82D;
constexpr uint16_t kCypressVendorId = 0x04B4;

// The fields of a descriptor as the debugger dump lists them: name, offset, width.
struct DumpField {
    const char* name;
    uint8_t at, width;
};
// The order is that of the printed dump, not of the bytes: bcdUSB at offset 2 comes after iProduct
// at offset 15.
constexpr DumpField kDeviceFields[] = {
    {"bLength", 0, 1},        {"bDescriptorType", 1, 1}, {"idVendor", 8, 2},        {"idProduct", 10, 2},
    {"bcdDevice", 12, 2},     {"iManufacturer", 14, 1},  {"iProduct", 15, 1},       {"bcdUSB", 2, 2},
    {"bDeviceClass", 4, 1},   {"bDeviceSubClass", 5, 1}, {"bDeviceProtocol", 6, 1}, {"bMaxPacketSize0", 7, 1},
    {"iSerialNumber", 16, 1}, {"bNumConfigurations", 17, 1},
};
// MaxPower prints as the raw byte, which for USB 2.0 and earlier counts in units of 2 mA: 0x32
// means 100 mA.
constexpr DumpField kConfigurationFields[] = {
    {"bLength", 0, 1},        {"bDescriptorType", 1, 1}, {"wTotalLength", 2, 2}, {"bNumInterfaces", 4, 1},
    {"bConfigurationValue", 5, 1}, {"iConfiguration", 6, 1}, {"bmAttributes", 7, 1}, {"MaxPower", 8, 1},
};

// Two-byte fields are little-endian, so the bytes 34 12 print as 0x1234. The data at d must reach
// the last field listed, which is offset 17 for a device descriptor.
template <size_t N>
void Dump(const char* title, const char* rule, const DumpField (&fields)[N], const uint8_t* d) {
    OutputDebugStringW95("\n%s\n", title);
    OutputDebugStringW95("%s\n", rule);
    for (const DumpField& f : fields)
        OutputDebugStringW95("%s = 0x%x\n", f.name, f.width == 2 ? unsigned(d[f.at] | d[f.at + 1] << 8) : unsigned(d[f.at]));
}

}  // namespace

bool USBDescriptorTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    bool ok = BeginParameters(1, 5, 3);
    ports_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_PORTS_KEY);
    // Add stands before "&& ok" so that it runs whatever came earlier, and a failure is still
    // carried to the return value. The 8 matches kMaxBoards, the highest board number Execute
    // tries.
    ok = ports_->Add(IDS_USB_PORTS_TITLE, 0, 1, 8, 1, 1, 10, kDLAllLevels) && ok;
    return EndParameters({.userLevels = kTechnical}) && ok;
}

// By name on Windows 98/Me, else member b - 1 of the driver's interface
// class; a board at the path "134&0" is left out where port F82Dh's bit 0
// says so and two boards or fewer are wanted. A board that is there but does
// not open comes with the system's error.
USBDescriptorTest::Board USBDescriptorTest::OpenBoard(int board, int32_t wanted) {
    char name[32];
    // Board 1 becomes VSTLUSB001. The name is the path on Windows 98/Me; elsewhere it still labels
    // the board in the debug output.
    std::snprintf(name, sizeof name, "VSTLUSB%03d", board);
    std::string path = std::string("\\\\.\\") + name;
    if (!IsWindowsVersion(ZVX_WIN_98_ME)) {
        std::string member;
        if (!plat::device_interface_path(kBoardInterface, static_cast<unsigned>(board - 1), &member)) {
            OutputDebugStringW95("\nDriver Open Failed: (%s), SetupDiEnum - GetLastError->%8lx\n", name,
                                 static_cast<unsigned long>(plat::last_error()));
            // An empty Board has no handle and no openFailed, so Execute goes on to the next
            // number and does not fail the attempt.
            return {};
        }
        path = "\\\\.\\" + member;
        OutputDebugStringW95("\nSymbolic Link: (%s)\n", path.c_str());
        // The order of the conditions matters: the port is read just for a member whose path
        // matches. With 3 boards wanted, such a board is opened like the others.
        if (member.find("134&0") != std::string::npos && (Zvx_InportByte(kBoardStrapPort) & 1) && wanted <= 2)
            return {};
    }
    const plat::Handle h = plat::device_open(path.c_str(), kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    if (h != plat::kInvalidHandle) {
        OutputDebugStringW95("\nDriver Open Successful: (%s) Handle = %x\n", name, static_cast<unsigned>(h));
        return {h, false, 0};
    }
    // Saved before the debug output below, which could change the system's last error.
    const uint32_t error = plat::last_error();
    OutputDebugStringW95("\nDriver Open Failed: (%s), CreateFile - GetLastError->%8lx\n", name,
                         static_cast<unsigned long>(error));
    // By name, a board that is not there is no file; a member of the
    // interface is there.
    const bool absent = IsWindowsVersion(ZVX_WIN_98_ME) && (error == plat::kErrFileNotFound || error == plat::kErrPathNotFound);
    return {plat::kInvalidHandle, !absent, error};
}

bool USBDescriptorTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_QUERYING_DEVICE, kDLAllLevels, true);
    const int32_t wanted = ports_ ? ports_->GetValue() : 1;
    uint32_t actual = 0, expected = 0;
    auto attempt = [&]() -> Outcome {
        int32_t found = 0;
        // Board numbers may have gaps. With 2 wanted and boards at 1 and 3, number 2 is skipped, 3
        // completes the count and 4 is not opened.
        for (int b = 1; b <= kMaxBoards && found < wanted; ++b) {
            const Board board = OpenBoard(b, wanted);
            const plat::Handle h = board.handle;
            // A failed request carries the system's error as its actual value.
            auto fail = [&](uint16_t key3, uint32_t a, uint32_t e) {
                // The system's error is read as an argument, before this body runs, so closing the
                // handle here cannot overwrite it.
                if (h != plat::kInvalidHandle) plat::device_close(h);
                actual = a, expected = e;
                return Outcome{0, key3};
            };
            // Tested ahead of the missing handle, because a board that failed to open has no
            // handle either and would be skipped as absent.
            if (board.openFailed) return fail(kErrDriverInit, board.error, 0);
            if (h == plat::kInvalidHandle) continue;
            uint8_t buffer[256] = {};
            uint32_t got = 0;
            if (!plat::device_control(h, kBoardDeviceDescriptor, buffer, sizeof buffer, buffer, sizeof buffer, &got))
                return fail(kErrGetDeviceDescriptor, plat::last_error(), 0);
            char text[48];
            std::snprintf(text, sizeof text, "Vendor ID: 0x%x", le16(buffer + 8));
            PostStatusLine(text, kDLAllLevels, true);
            Dump("Device Descriptor", "----------------------------", kDeviceFields, buffer);
            // Type 1 is a device descriptor in the USB standard; the configuration check further
            // down expects type 2.
            if (buffer[1] != 1) return fail(kErrDescriptorType, buffer[1], 1);
            const uint16_t vendor = le16(buffer + 8), product = le16(buffer + 10);
            // Two vendors pass, but a mismatch reports just the test board's id as the expected
            // value. The product check does the same with 0x1211, one of the three it accepts.
            if (vendor != kTestBoardVendorId && vendor != kCypressVendorId) return fail(kErrVendorId, vendor, kTestBoardVendorId);
            if (product != 0x1212 && product != 0x1211 && product != 0x0100) return fail(kErrDeviceId, product, 0x1211);
            // Cleared so that nothing of the device descriptor can be taken for configuration
            // data.
            std::memset(buffer, 0, sizeof buffer);
            if (!plat::device_control(h, kBoardConfiguration, buffer, sizeof buffer, buffer, sizeof buffer, &got))
                return fail(kErrGetConfiguration, plat::last_error(), 0);
            Dump("Configuration Descriptor", "--------------------------------------", kConfigurationFields, buffer);
            if (buffer[1] != 2) return fail(kErrDescriptorType, buffer[1], 2);
            // USB requires bit 7 of bmAttributes to be set: 0xA0 passes, while 0x40 fails with 64
            // reported against 128.
            if (!(buffer[7] & 0x80)) return fail(kErrAttributes, buffer[7], 128);
            // The failure paths close the handle in fail; a board that passes is closed here,
            // before it is counted.
            plat::device_close(h);
            ++found;
        }
        // Reached when the board numbers run out or enough boards have passed; the counts are
        // reported just for a shortfall.
        if (found < wanted) {
            actual = static_cast<uint32_t>(found), expected = static_cast<uint32_t>(wanted);
            return {0, kErrTooFewDevices};
        }
        return {1, 0};
    };
    const Outcome o = Attempts(Retries(3), attempt, IDS_USB_VERIFY_BOARD, 1, 2);
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kUsbDescriptorKey, o.key3, actual, expected, 1);
    FreeMessageArea();
    return true;
}
