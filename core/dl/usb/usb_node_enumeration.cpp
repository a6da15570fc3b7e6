#include "usb_node_enumeration.h"

#include <string>

#include "platform/gdi.h"
#include "usb_host_controller.h"
#include "usb_ids.h"
#include "usb_node_dialog.h"
#include "usb_tree.h"
#include "zvx_util.h"

bool NodeEnumeration::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register({.userLevels = kNotFactory, .interactive = true, .window = true});
}

// The report in dialog 2036, each of its buttons walking the controller
// again. Where nobody can answer a window, the report with its descriptor
// lines goes to the log and the debugger output instead, and the test ends
// aborted as when the dialog cannot be shown.
bool NodeEnumeration::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const std::string description = device_->GetControllerDescription();
    const uint8_t index = device_->GetControllerIndex();
    const bool byInterface = description.find("Enhanced") != std::string::npos || description.find("EHCI") != std::string::npos;
    auto walk = [&](UsbTree& tree) {
        USBHostController opener;
        return tree.Walk(byInterface ? opener.OpenByInterface(index) : opener.Open(index), index);
    };
    UsbTree first(device_->State(), UsbTree::kTest);
    PostProgress(20, kDLAllLevels);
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
                UsbTree tree(device_->State(), UsbTree::kTest);
                if (!walk(tree)) return false;
                *report = tree.Report(description.c_str(), detail);
                return true;
            },
            window);
    } else {
        const std::string report = first.Report(description.c_str(), true);
        PostLogText(report.c_str(), kDLAllLevels);
        for (size_t at = 0; at < report.size();) {  // a line at a time: the debugger takes short texts
            const size_t end = report.find('\n', at);
            const std::string line = report.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            OutputDebugStringW95("%s", line.c_str());
            at = end == std::string::npos ? report.size() : end + 1;
        }
    }
    PostProgress(60, kDLAllLevels);
    Finish({result, static_cast<uint16_t>(result == 0 ? kErrNodeEnumeration : 0)}, device_->GetErrorFamily(), kUsbNodeKey);
    return true;
}
