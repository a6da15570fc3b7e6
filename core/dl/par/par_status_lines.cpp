/*
 * Runs the PLUX 901 status check and translates the failing line into an error key. Execute claims
 * the port and repeats RunPass through RunAttempts, then reports the key left by the last failure.
 */
#include "par_status_lines.h"

#include "par_fixtures.h"
#include "par_plux.h"

bool StatusLinesTest::CreateTestRecord() { return CreateRecord({}, true, FixtureRecordFields()); }

bool StatusLinesTest::RunPass(uint16_t* key3) {
    Plux901 plux(GetParallelDevice()->GetBase());
    uint8_t v = 0;
    if (plux.TestStatusLines(&v)) return true;
    // v is a bit mask, not a line number: 16 is status bit 4. Values without a case, 128 among
    // them, go to kErrBusyLine.
    switch (v) {
    case 8: *key3 = kErrErrorLine; break;
    case 16: *key3 = kErrSelectLine; break;
    case 32: *key3 = kErrPeLine; break;
    case 64: *key3 = kErrAckLine; break;
    default: *key3 = kErrBusyLine; break;
    }
    return false;
}

bool StatusLinesTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyStatusLines, false, [&] {
        uint16_t key3 = 0;
        const int32_t result = RunAttempts([&] { return RunPass(&key3) ? 1 : 0; }, AttachPrompt::BeforeLast,
                                           IDS_ATTACH_901, IDS_REMOVE_901);
        ReportResult(result, kParErrorFamily, kKeyStatusLines, key3);
    });
}
