/*
 * Puts the PLUX 901 through its echo modes from a table of text, error key, port mode and Plux901
 * method. Execute claims the port through RunOnPort, RunAttempts repeats RunModes while it fails,
 * and RunModes hands the rows to RunMode. The key of the row that ran last goes to ReportResult,
 * so a failure names its mode.
 */
#include "par_modes.h"

#include "par_fixtures.h"
#include "par_plux.h"

namespace {

struct ModeRow {
    uint32_t statusText;
    uint16_t key3;
    int portMode;
    bool (Plux901::*operation)();
};
// Row numbers carry meaning: RunModes takes row 0 as the search for the fixture, and ModeControl
// ties rows 1 to 3 to the check boxes. Rows 0 and 1 run the same operation but report different
// keys.
constexpr ModeRow kModeRows[] = {
    {IDS_VERIFYING_901, kErrNo901, 0, &Plux901::TestStandardMode},
    {IDS_TESTING_STANDARD, 2, 0, &Plux901::TestStandardMode},
    {IDS_TESTING_ENHANCED, 3, 1, &Plux901::TestEnhancedMode},
    {IDS_TESTING_EXTENDED, 4, 2, &Plux901::TestExtendedMode},
};

}  // namespace

bool ModesTest::CreateTestRecord() {
    return CreateRecord({{&standard_, IDS_PARAM_STANDARD, IDS_STANDARD_MODE},
                         {&enhanced_, IDS_PARAM_ENHANCED, IDS_ENHANCED_MODE},
                         {&extended_, IDS_PARAM_EXTENDED, IDS_EXTENDED_MODE}},
                        true, FixtureRecordFields());
}

const ZVXCheckBox* ModesTest::ModeControl(int row) const {
    return row == 1 ? standard_.get() : row == 2 ? enhanced_.get() : row == 3 ? extended_.get() : nullptr;
}

bool ModesTest::RunMode(int row, uint16_t* key3) {
    ParallelDevice& device = *GetParallelDevice();
    // Declared first so that its destructor, which writes the control register, runs after the
    // port is back in mode 0.
    Plux901 plux(device.GetBase());
    const ModeRow& r = kModeRows[row];
    PostStepText(r.statusText);
    SetPortMode(device, r.portMode);
    *key3 = r.key3;
    const bool ok = (plux.*r.operation)();
    SetPortMode(device, 0);
    return ok;
}

bool ModesTest::RunModes(uint16_t* key3) {
    // Row 0 finds the fixture before any mode the operator chose.
    if (!RunMode(0, key3)) return false;
    for (int row = 1; row < 4; ++row) {
        const ZVXCheckBox* c = ModeControl(row);
        if (c && c->IsChecked() && !RunMode(row, key3)) return false;
    }
    return true;
}

bool ModesTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyModes, false, [&] {
        uint16_t key3 = 0;
        int32_t result;
        {
            // The inner block ends the life of saved after the last attempt and before the report.
            SavedConfiguration saved(GetParallelDevice()->GetController());
            result = RunAttempts([&] { return RunModes(&key3) ? 1 : 0; }, AttachPrompt::FirstOnly, IDS_ATTACH_901,
                                 IDS_REMOVE_901);
        }
        ReportResult(result, kParErrorFamily, kKeyModes, key3);
    });
}
