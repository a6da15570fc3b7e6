/*
 * Makes one call of the helper's export, with no retry, and turns the status it returns into the
 * test's result.
 */
#include "usb_bt_local.h"

#include <cstdio>

#include "usb_ids.h"

bool BTLocal::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register({.userLevels = kTechnical});
}

void BTLocal::Call(int32_t (*call)()) {
    PostStatusTty("Calling FindDevice...", kDLAllLevels);
    const int32_t status = call();
    char text[32];
    std::snprintf(text, sizeof text, "status = %d", static_cast<int>(status));
    PostStatusTty(text, kDLAllLevels);
    // A nonzero status passes. The values 0 and 1 are fixed, so the status itself shows in the
    // posted text alone.
    ReportResultWithValues(status ? 1 : 0, device_->GetErrorFamily(), kUsbBtLocalKey, kErrBluetooth, 0, 1, 1);
    FreeMessageArea();
}
