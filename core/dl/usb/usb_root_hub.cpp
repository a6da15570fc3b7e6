/*
 * Tests whether the device HCD0 can be opened for writing. The handle is closed at once, since
 * opening is the whole check; an attempt gives 1 or kErrControllerOpen, and Execute passes the
 * outcome of the attempts to Finish.
 */
#include "usb_root_hub.h"

#include "platform/devices.h"
#include "usb_ids.h"

bool RootHubDetectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(1, 5, 3);
    return EndParameters({.userLevels = kNotFactory, .remote = true}) && ok;
}

bool RootHubDetectTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_QUERYING_ROOT_HUB, kDLAllLevels, true);
    const Outcome o = Attempts(Retries(3), [] {
        const plat::Handle h = plat::device_open("\\\\.\\HCD0", kGenericWrite, kShareWrite, kOpenExisting, 0);
        if (h == plat::kInvalidHandle) return Outcome{0, kErrControllerOpen};
        plat::device_close(h);
        return Outcome{1, 0};
    });
    Finish(o, device_->GetErrorFamily(), kUsbRootHubKey);
    return true;
}
