/*
 * Asks the operator a yes/no question, then searches the saved USB items for the mouse text,
 * trying each controller and USB 1.x port number up to the tallies in UsbState. The first match
 * ends an attempt with 1; a search without one ends it with kErrMultiPort.
 */
#include "usb_multiport.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "usb_ids.h"
#include "zvx_util.h"

bool MultiPortTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    // EndParameters stands left of && so that it runs even when BeginParameters failed.
    return EndParameters({.userLevels = kTechnical, .interactive = true}) && ok;
}

bool MultiPortTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    if (PromptYesNoId(IDS_USB_MULTIPORT_QUESTION, true) != kYesAnswer) {
        Finish({-1, 0}, device_->GetErrorFamily(), kUsbMultiPortKey);
        return true;
    }
    const std::string mouse = Text(IDS_USB_MULTIPORT_MOUSE);
    const UsbState& state = device_->State();
    const Outcome o = Attempts(Retries(2), [&] {
        for (unsigned i = 1; i <= state.GetControllerCount(); ++i)
            for (unsigned j = 1; j <= state.GetUsb1PortTally(); ++j) {
                // Both numbers count from 1, as in USBDevice2Controller1. The value starts empty
                // each time, so text of an earlier item cannot match.
                char key[64], value[256] = {};
                std::snprintf(key, sizeof key, "USBDevice%uController%u", j, i);
                GetSavedCfgVerificationItemEx("USB", key, value, sizeof value);
                if (std::strstr(value, mouse.c_str())) return Outcome{1, 0};
            }
        return Outcome{0, kErrMultiPort};
    }, IDS_USB_MULTIPORT_QUESTION, 1, 1);
    Finish(o, device_->GetErrorFamily(), kUsbMultiPortKey);
    return true;
}
