/*
 * Passes when a helper export counts at least as many nearby devices as the Ports control built by
 * CreateTestRecord asks for; Call is handed that export, retries it through Attempts and reports
 * the final figures.
 */
#include "usb_bt_detect.h"

#include <cstdio>

#include "usb_ids.h"

bool BTDetectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    bool ok = BeginParameters(1, 5, 3);
    ports_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_PORTS_KEY);
    ok = ports_->Add(IDS_USB_PORTS_TITLE, 0, 1, 8, 1, 1, 10, kDLAllLevels) && ok;
    return EndParameters({.userLevels = kTechnical}) && ok;
}

void BTDetectTest::Call(int32_t (*call)()) {
    // Without a control the test wants one device.
    const int32_t wanted = ports_ ? ports_->GetValue() : 1;
    int32_t found = 0;
    const Outcome o = Attempts(Retries(3), [&] {
        PostStatusTty("Calling InitializeBTStack...", kDLAllLevels);
        found = call();
        char text[64];
        std::snprintf(text, sizeof text, "BT devices located in proximity: %d", static_cast<int>(found));
        PostStatusTty(text, kDLAllLevels);
        // Extra devices do no harm: with 2 wanted, 3 found passes and 1 fails.
        return Outcome{found >= wanted ? 1 : 0, kErrTooFewDevices};
    });
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kUsbBtDetectKey, o.key3, static_cast<uint32_t>(found),
                           static_cast<uint32_t>(wanted), 1);
    FreeMessageArea();
}
