/*
 * Sends the battery to its shipping mode with a single BIOS command and passes when the BIOS
 * accepts it. The warning box, if checked, comes first.
 */
#include "batt_ship_mode.h"

#include "batt_bios.h"
#include "batt_ids.h"

bool ShippingModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    warningBox_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_WARNING_BOX);
    bool result = parameters_->Begin(GetTestId());
    result = warningBox_->Add(IDS_TITLE_WARNING_BOX, 1, 1, 4) && result;
    result = parameters_->End() && result;
    // Limited to the factory user levels, unlike the discharge and failure flag tests.
    return Register(kBattFactoryLevels, parameters_->GetOffset()) && result;
}

bool ShippingModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The box has only an OK button and its answer is not used, so it informs the operator but
    // cannot stop the command.
    if (warningBox_ && warningBox_->IsChecked()) ShowBox(IDS_SHIP_MODE_WARNING, IDS_CAUTION);
    // Only a BIOS battery service opens: the host has none, so no host
    // battery is ever shipped.
    CBiosAccess bios;
    // The command asks for no reply bytes, hence the count of 0 and the null buffer.
    const uint8_t command = kCmdShipMode;
    const bool shipped =
        bios.CallBatteryFunction(0, static_cast<uint8_t>(GetBatteryDevice()->GetBiosAddress()), 1, 0, &command, nullptr) == 0;
    return Finish(shipped ? 1 : 0, kKeyShipMode, shipped ? 0 : kKeyShipMode);
}
