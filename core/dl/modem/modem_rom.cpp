/*
 * Reads the modem's ROM checksum with two commands from the model's row and compares it with the
 * operator's value. The first command must bring an OK, or the test ends with code 5; the second
 * one's reply is parsed as hex.
 */
#include "modem_rom.h"

bool ModemROMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(checksum, IDS_PARAM_CHECKSUM, IDS_PARAM_TITLE_CHECKSUM, 0, 65535, 65535, 16,
                      int32_t(kModemTechnicalLevels)) && result;
    result = parameters_->End() && result;
    Register(ZVX_UL_ALL, true, 0, parameters_->GetOffset());
    return result;
}

bool ModemROMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint32_t expected = checksum ? uint32_t(checksum->GetValue()) : 0xFFFF;
    PostStatusLineId(IDS_VERIFY_ROM, kModemAllLevels, true);
    PostProgress(50, kModemAllLevels);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    uint16_t code = 0;
    uint32_t actual = 0;
    int32_t result = 0;
    if (!HasOk(Command(GetModemDevice()->GetCommand(kSlotRomRequest), 3000))) {
        code = 5;
    } else {
        actual = LeadingHex(Command(GetModemDevice()->GetCommand(kSlotRomRead), 3000));
        // An expected FFFF passes whatever was read. With 1A2B expected, a reply of "1A2C" fails
        // with code 4, and both values are reported.
        result = expected == 0xFFFF || actual == expected ? 1 : 0;
        if (!result) code = 4;
    }
    // Must come before ClosePort, as it still sends commands.
    ResetModem(false);
    ClosePort();
    if (code == 4)
        ReportResultWithValues(result, GetModemDevice()->GetErrorFamily(), kKeyRom, code, actual, expected, 1);
    else
        ReportResult(result, GetModemDevice()->GetErrorFamily(), kKeyRom, code);
    FreeMessageArea();
    return true;
}
