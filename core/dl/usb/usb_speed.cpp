#include "usb_speed.h"

#include <string>

#include "usb_host_controller.h"
#include "usb_ids.h"
#include "usb_tree.h"

bool SpeedTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    return EndParameters({.userLevels = kTechnical, .interactive = true}) && ok;
}

// The speed file names the speed a tool measured; a "5" stands for the
// 480 Mb/s of USB 2.0, which the test also sees: a high-speed device on a
// USB 2.0 controller's tree. Without the file there is nothing to compare.
bool SpeedTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    UsbState& state = device_->State();
    const Outcome o = Attempts(Retries(2), [&] {
        std::string text;
        if (!UsbState::ReadSpeedFile(&text)) {
            // The tool that measures the speed did not leave its file: the
            // device says nothing of it.
            const std::string line = Text(IDS_USB_SPEED_FILE_MISSING) + UsbState::SpeedFile();
            PostStatusLine(line.c_str(), kDLAllLevels, true);
            return Outcome{0, kErrSpeedFileMissing};
        }
        if (text.find('5') == std::string::npos) return Outcome{0, kErrSpeed};
        for (uint8_t c = 0; c < state.GetControllerCount(); ++c) {
            UsbTree tree(state, UsbTree::kTest);
            USBHostController opener;
            if (!tree.Walk(opener.OpenByInterface(c), c) && !tree.Walk(opener.Open(c), c)) continue;
            const USBHostController& usb = tree.Controller();
            if (!usb.GetRecordCount() || usb.GetRecord(0).HubKind != 2) continue;
            for (int n = 1; n < usb.GetRecordCount(); ++n) {
                const UsbPortRecord& r = usb.GetRecord(n);
                if (r.Present && !r.IsHub && le16(r.Connection.DeviceDescriptor + 2) >= 0x0200) return Outcome{1, 0};
            }
        }
        return Outcome{0, kErrSpeed};
    });
    Finish(o, kUsbSpeedFamily, kUsbSpeedKey);
    return true;
}
