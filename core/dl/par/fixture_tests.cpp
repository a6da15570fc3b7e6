/*
 * Runs four tests of a parallel port with an attached fixture, driven through Plux537 or Plux901.
 * Each Execute hands RunOnPort a body that repeats a pass through RunAttempts and then gives
 * ReportResult the outcome together with key3, the code of the step that failed. The passes write
 * key3 through a pointer to a variable that outlives the attempts, so a later attempt overwrites
 * an earlier one's code. The tests that switch the port's mode also save the controller's
 * configuration before the attempts and restore it before the report.
 */
#include "fixture_tests.h"

#include "plux.h"

namespace {

ParallelTest::RecordFields FixtureFields() {
    ParallelTest::RecordFields f;
    f.longTest = 1;
    f.userLevels = kParFixtureUserLevels;
    return f;
}

// One step of the lines test: the text shown, the code reported if it fails, and the Plux537
// method that does the work. The position in kLinesGroups is the group number and must agree with
// GroupControl, where 0 is control, 1 status and 2 data.
struct LinesGroup {
    uint32_t statusText;
    uint16_t key3;
    bool (Plux537::*operation)();
};
constexpr LinesGroup kLinesGroups[] = {
    {IDS_TESTING_CONTROL, 5, &Plux537::TestControlLines},
    {IDS_TESTING_STATUS, 6, &Plux537::TestStatusLines},
    {IDS_TESTING_DATA, 7, &Plux537::TestDataLines},
};

// One step of the modes test. Rows 1 to 3 must stay in the order ModeControl expects. Row 0 runs
// the same operation as row 1 but reports kErrNo901, so a missing fixture is told apart from a
// failing standard mode.
struct ModeRow {
    uint32_t statusText;
    uint16_t key3;
    int portMode;
    bool (Plux901::*operation)();
};
constexpr ModeRow kModeRows[] = {
    {IDS_VERIFYING_901, kErrNo901, 0, &Plux901::TestStandardMode},
    {IDS_TESTING_STANDARD, 2, 0, &Plux901::TestStandardMode},
    {IDS_TESTING_ENHANCED, 3, 1, &Plux901::TestEnhancedMode},
    {IDS_TESTING_EXTENDED, 4, 2, &Plux901::TestExtendedMode},
};

// Holds no operation, since both rows run TestBidirectional and differ only in the text and the
// code reported.
struct BidirRow {
    uint32_t statusText;
    uint16_t key3;
    int portMode;
};
constexpr BidirRow kBidirRows[] = {
    {IDS_VERIFYING_537, kErrNo537, 0},
    {IDS_TESTING_STANDARD, 2, 0},
};

// The controller's configuration saved around the attempts of a test that
// switches the port's mode.
class SavedConfiguration {
public:
    // The controller may be null, in which case neither saving nor restoring happens. The pointer
    // is not owned and has to stay valid until the destructor has run.
    explicit SavedConfiguration(IOController* c) : c_(c) {
        if (c_) c_->SaveConfiguration();
    }
    ~SavedConfiguration() {
        if (c_) c_->RestoreConfiguration();
    }

private:
    IOController* c_;
};

// Without a controller this does nothing and doesn't tell the caller, so the operation that
// follows runs in the mode the port already has.
void SetPortMode(ParallelDevice& d, int mode) {
    if (IOController* c = d.GetController()) c->SetPortMode(mode);
}

}  // namespace

// --- lines ------------------------------------------------------------------

bool LinesTest::CreateTestRecord() {
    // The record lists control, data, status, while the groups run as control, status, data;
    // GroupControl bridges the two orders.
    return CreateRecord({{&control_, IDS_PARAM_CONTROL, IDS_CONTROL_LINES},
                         {&data_, IDS_PARAM_DATA, IDS_DATA_LINES},
                         {&status_, IDS_PARAM_STATUS, IDS_STATUS_LINES}},
                        true, FixtureFields());
}

const ZVXCheckBox* LinesTest::GroupControl(int group) const {
    return group == 0 ? control_.get() : group == 1 ? status_.get() : data_.get();
}

bool LinesTest::RunGroup(int group, uint16_t* key3) {
    CheckTerminate();
    Plux537 plux(GetParallelDevice()->GetBase());
    const LinesGroup& g = kLinesGroups[group];
    PostStepText(g.statusText);
    *key3 = g.key3;
    // key3 is set before the operation runs, so on a failure it already names this group.
    return (plux.*g.operation)();
}

// Runs the checked groups in table order and stops at the first failure, which keeps that group's
// code in key3. A box that is missing or not checked is skipped; with none checked the pass
// succeeds.
bool LinesTest::RunGroups(uint16_t* key3) {
    for (int group = 0; group < 3; ++group) {
        const ZVXCheckBox* c = GroupControl(group);
        if (c && c->IsChecked() && !RunGroup(group, key3)) return false;
    }
    return true;
}

bool LinesTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyLines, false, [&] {
        uint16_t key3 = 0;
        const int32_t result = RunAttempts([&] { return RunGroups(&key3) ? 1 : 0; }, AttachPrompt::BeforeLast,
                                           IDS_ATTACH_537, IDS_REMOVE_537);
        ReportResult(result, kParErrorFamily, kKeyLines, key3);
    });
}

// --- status lines -----------------------------------------------------------

bool StatusLinesTest::CreateTestRecord() { return CreateRecord({}, true, FixtureFields()); }

// On a failure the fixture class leaves the bit of the faulty line in v, which is turned into an
// error code here: 16, for example, gives kErrSelectLine. Any value but 8, 16, 32 and 64,
// including an untouched 0, is reported as the busy line.
bool StatusLinesTest::RunPass(uint16_t* key3) {
    Plux901 plux(GetParallelDevice()->GetBase());
    uint8_t v = 0;
    if (plux.TestStatusLines(&v)) return true;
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
        // RunPass writes key3 only when it fails, so after a successful retry it still holds the
        // earlier attempt's code; the result, not key3, tells whether the test passed.
        const int32_t result = RunAttempts([&] { return RunPass(&key3) ? 1 : 0; }, AttachPrompt::BeforeLast,
                                           IDS_ATTACH_901, IDS_REMOVE_901);
        ReportResult(result, kParErrorFamily, kKeyStatusLines, key3);
    });
}

// --- modes ------------------------------------------------------------------

bool ModesTest::CreateTestRecord() {
    return CreateRecord({{&standard_, IDS_PARAM_STANDARD, IDS_STANDARD_MODE},
                         {&enhanced_, IDS_PARAM_ENHANCED, IDS_ENHANCED_MODE},
                         {&extended_, IDS_PARAM_EXTENDED, IDS_EXTENDED_MODE}},
                        true, FixtureFields());
}

// Row 0 has no check box and gives null; RunModes runs that row without asking.
const ZVXCheckBox* ModesTest::ModeControl(int row) const {
    return row == 1 ? standard_.get() : row == 2 ? enhanced_.get() : row == 3 ? extended_.get() : nullptr;
}

bool ModesTest::RunMode(int row, uint16_t* key3) {
    ParallelDevice& device = *GetParallelDevice();
    Plux901 plux(device.GetBase());
    const ModeRow& r = kModeRows[row];
    PostStepText(r.statusText);
    SetPortMode(device, r.portMode);
    *key3 = r.key3;
    // The outcome is kept in a variable so that the port goes back to mode 0 on failure as well as
    // on success. Row 2, for example, sets mode 1, runs the enhanced test and returns to 0.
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
            // The inner block ends before ReportResult, so the saved configuration is back in the
            // controller by the time the result is reported.
            SavedConfiguration saved(GetParallelDevice()->GetController());
            result = RunAttempts([&] { return RunModes(&key3) ? 1 : 0; }, AttachPrompt::FirstOnly, IDS_ATTACH_901,
                                 IDS_REMOVE_901);
        }
        ReportResult(result, kParErrorFamily, kKeyModes, key3);
    });
}

// --- bi-directional ---------------------------------------------------------

bool BIDIRTest::CreateTestRecord() {
    return CreateRecord({{&standard_, IDS_PARAM_STANDARD, IDS_STANDARD_MODE}}, true, FixtureFields());
}

bool BIDIRTest::RunRow(int row, uint16_t* key3) {
    ParallelDevice& device = *GetParallelDevice();
    Plux537 plux(device.GetBase());
    const BidirRow& r = kBidirRows[row];
    PostStepText(r.statusText);
    SetPortMode(device, r.portMode);
    *key3 = r.key3;
    // The mode is compared first, so the transfer is tried only for a row with mode 0; a row with
    // any other mode would fail without it. Both present rows have mode 0.
    const bool ok = r.portMode == 0 && plux.TestBidirectional();
    SetPortMode(device, 0);
    return ok;
}

// Row 0 must pass whatever the operator chose. If the standard box isn't checked, that check alone
// decides the pass; otherwise row 1 repeats the transfer under its own code.
bool BIDIRTest::RunRows(uint16_t* key3) {
    if (!RunRow(0, key3)) return false;
    return !Checked(standard_) || RunRow(1, key3);
}

bool BIDIRTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunOnPort(window, recordNumber, kKeyBidir, false, [&] {
        uint16_t key3 = 0;
        int32_t result;
        {
            // Restored at the end of this block, after the last attempt and not between attempts;
            // within an attempt RunRow itself puts the port back to mode 0.
            SavedConfiguration saved(GetParallelDevice()->GetController());
            result = RunAttempts([&] { return RunRows(&key3) ? 1 : 0; }, AttachPrompt::EveryFailure, IDS_ATTACH_537,
                                 IDS_REMOVE_537);
        }
        ReportResult(result, kParErrorFamily, kKeyBidir, key3);
    });
}
