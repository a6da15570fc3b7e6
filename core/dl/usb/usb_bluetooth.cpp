/*
 * Runs a Bluetooth test through a helper library's function: Execute loads the library, hands the
 * function to Call and then releases the library.
 */
#include "usb_bluetooth.h"

#include "platform/modules.h"
#include "usb_ids.h"

namespace {

constexpr const char* kHelperLibrary = "zvx_blut.dll";

}  // namespace

bool BluetoothTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_USB_CONNECTING_BT, kDLAllLevels, true);
    const uint16_t key2 = Key2();
    const plat::Instance helper = plat::module_load(kHelperLibrary);
    auto* call = helper ? reinterpret_cast<int32_t (*)()>(plat::module_symbol(helper, Export())) : nullptr;
    // Covers both a missing library and a missing function; helper tells them apart.
    if (!call) {
        PostStatusTty(helper ? "Unable to load function from zvx_blut.dll" : "Unable to load zvx_blut.dll", kDLAllLevels);
        if (helper) plat::module_free(helper);
        ReportResult(0, device_->GetErrorFamily(), key2, kErrDllLoad);
        FreeMessageArea();
        return true;
    }
    Call(call);
    // Released only after Call returns, because call points into the library.
    plat::module_free(helper);
    return true;
}
