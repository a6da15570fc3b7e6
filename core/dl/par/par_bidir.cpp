/*
 * Runs up to two table rows, each one the same bi-directional transfer under its own status text
 * and error key. Row 0 tells whether the fixture answers, so its failure reports kErrNo537; row 1
 * follows only when the standard mode is chosen, and its failure reports 2.
 */
#include "par_bidir.h"

#include "par_fixtures.h"
#include "par_plux.h"

namespace {

struct BidirRow {
    uint32_t statusText;
    uint16_t key3;
    int portMode;
};
constexpr BidirRow kBidirRows[] = {
    {IDS_VERIFYING_537, kErrNo537, 0},
    {IDS_TESTING_STANDARD, 2, 0},
};

}  // namespace

bool BIDIRTest::CreateTestRecord() {
    return CreateRecord({{&standard_, IDS_PARAM_STANDARD, IDS_STANDARD_MODE}}, true, FixtureRecordFields());
}

bool BIDIRTest::RunRow(int row, uint16_t* key3) {
    ParallelDevice& device = *GetParallelDevice();
    Plux537 plux(device.GetBase());
    const BidirRow& r = kBidirRows[row];
    PostStepText(r.statusText);
    SetPortMode(device, r.portMode);
    *key3 = r.key3;
    const bool ok = r.portMode == 0 && plux.TestBidirectional();
    // Mode 0 is set again after a pass and after a failure alike.
    SetPortMode(device, 0);
    return ok;
}

bool BIDIRTest::RunRows(uint16_t* key3) {
    if (!RunRow(0, key3)) return false;
    return !Checked(standard_) || RunRow(1, key3);
}

bool BIDIRTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyBidir, false, [&] {
        uint16_t key3 = 0;
        int32_t result;
        {
            // This block ends before the report, so the controller's configuration is already
            // restored when the result goes out.
            SavedConfiguration saved(GetParallelDevice()->GetController());
            result = RunAttempts([&] { return RunRows(&key3) ? 1 : 0; }, AttachPrompt::EveryFailure, IDS_ATTACH_537,
                                 IDS_REMOVE_537);
        }
        ReportResult(result, kParErrorFamily, kKeyBidir, key3);
    });
}
