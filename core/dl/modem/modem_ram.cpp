/*
 * Tests one register of the modem's RAM by writing AAAA and reading it back. If the first read
 * brings no OK, nothing is written and the code is 6; a mismatch gives 3.
 */
#include "modem_ram.h"

#include <cstdio>

bool ModemRAMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    Register(ZVX_UL_ALL, true, 0, -1);
    return true;
}

bool ModemRAMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_VERIFY_RAM, kModemAllLevels, true);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    int32_t result = 1;
    uint16_t code = 0;
    const std::string first = Command("ATe0q0v1&&R0000\r\n");
    PostProgress(50, kModemAllLevels);
    if (!HasOk(first)) {
        result = 0, code = 6;
    } else {
        const uint16_t saved = LeadingHex(first);
        Command("ATe0q0v1&&R0000,AAAA\r\n");
        if (LeadingHex(Command("ATe0q0v1&&R0000\r\n")) != 0xAAAA) result = 0, code = 3;
        char restore[32];
        // Restored after a mismatch too, as four digits: 1F goes back as 001F.
        std::snprintf(restore, sizeof restore, "AT&&R0000,%04X\r\n", saved);
        Command(restore);
    }
    return Finish(result, kKeyRam, code);
}
