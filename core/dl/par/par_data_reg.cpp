/*
 * Writes 0x00 and then 0xFF for each data bit and looks at that bit alone in what reads back. The
 * first bad bit ends the pass, with the value read posted and the bit's key left for the report.
 */
#include "par_data_reg.h"

bool ParallelDataRegTest::CreateTestRecord() {
    return CreateRecord({}, false, {.remote = true});
}

// With bit 3 stuck low, 0xFF reads back as 0xF7, bits 0 to 2 pass, and the key is 8 + 3 = 11.
bool ParallelDataRegTest::CheckDataBit(int bit, uint16_t* key3) {
    const LptAccess port = Port();
    *key3 = static_cast<uint16_t>(8 + bit);
    port.SetData(0x00);
    uint8_t v = port.Data();
    if ((v >> bit) & 1) {
        PostExpected(IDS_EXPECTED_00, v);
        return false;
    }
    port.SetData(0xFF);
    v = port.Data();
    if ((v >> bit) & 1) return true;
    PostExpected(IDS_EXPECTED_FF, v);
    return false;
}

bool ParallelDataRegTest::CheckDataLines(uint16_t* key3) {
    for (int bit = 0; bit < 8; ++bit)
        if (!CheckDataBit(bit, key3)) return false;
    return true;
}

bool ParallelDataRegTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyDataReg, true, [&] {
        const LptAccess port = Port();
        // Clears the direction bit, bit 5, so the port drives the data lines itself.
        port.SetControl(static_cast<uint8_t>(port.Control() & kControlRestoreMask));
        uint16_t key3 = 0;
        const int32_t result = RunRepeats([&] { return CheckDataLines(&key3); });
        port.SetData(GetParallelDevice()->GetDataValue());
        ReportResult(result, kParErrorFamily, kKeyDataReg, key3);
    });
}
