/*
 * Runs the control, status and data line checks of the PLUX 537 for the groups whose boxes are
 * checked. Execute makes attempts of RunGroups, which stops at the first group that fails, leaving
 * that group's key for the report.
 */
#include "par_lines.h"

#include "par_fixtures.h"
#include "par_plux.h"

namespace {

struct LinesGroup {
    uint32_t statusText;
    uint16_t key3;
    bool (Plux537::*operation)();
};
// The order must match GroupControl, where 0 is control, 1 is status and anything else is data.
// The record lists its boxes in another order, with data before status, so its positions cannot
// serve as group numbers.
constexpr LinesGroup kLinesGroups[] = {
    {IDS_TESTING_CONTROL, 5, &Plux537::TestControlLines},
    {IDS_TESTING_STATUS, 6, &Plux537::TestStatusLines},
    {IDS_TESTING_DATA, 7, &Plux537::TestDataLines},
};

}  // namespace

bool LinesTest::CreateTestRecord() {
    return CreateRecord({{&control_, IDS_PARAM_CONTROL, IDS_CONTROL_LINES},
                         {&data_, IDS_PARAM_DATA, IDS_DATA_LINES},
                         {&status_, IDS_PARAM_STATUS, IDS_STATUS_LINES}},
                        true, FixtureRecordFields());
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
    // Calls the group's check through its member pointer on the fixture object made for this
    // port's base.
    return (plux.*g.operation)();
}

bool LinesTest::RunGroups(uint16_t* key3) {
    for (int group = 0; group < 3; ++group) {
        const ZVXCheckBox* c = GroupControl(group);
        // A missing box counts as unchecked, and with no group chosen the attempt passes.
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
