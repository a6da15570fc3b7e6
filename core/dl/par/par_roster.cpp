/*
 * Ties each parallel port test to its text ids, two flags and the function that makes it, and
 * publishes the rows as kParPortTests. A new test needs its header included here and a row in the
 * array.
 */
#include "par_roster.h"

#include "par_bidir.h"
#include "par_ctrl_reg.h"
#include "par_data_reg.h"
#include "par_device.h"
#include "par_external_loopback.h"
#include "par_ids.h"
#include "par_internal_loopback.h"
#include "par_lines.h"
#include "par_modes.h"
#include "par_status_lines.h"

namespace {

// Fixes the device type in one place, so that a row names only its test class.
template <class Test>
constexpr DLMakeTest kMake = MakeTest<Test, ParallelDevice>;

const DLTestRow kPort[] = {
    {IDS_KEY_CTRL_REG, IDS_CTRL_REG_TEST, false, true, kMake<ParallelCtrlRegTest>},
    {IDS_KEY_DATA_REG, IDS_DATA_REG_TEST, true, true, kMake<ParallelDataRegTest>},
    {IDS_KEY_INT_LOOPBACK, IDS_INT_LOOPBACK_TEST, true, true, kMake<ParallelInternalLoopbackTest>},
    {IDS_KEY_EXT_LOOPBACK, IDS_EXT_LOOPBACK_TEST, false, false, kMake<ParallelLoopback1Test>},
    {IDS_KEY_STATUS_LINES, IDS_STATUS_LINES_TEST, false, true, kMake<StatusLinesTest>},
    {IDS_KEY_LINES, IDS_LINES_TEST, false, true, kMake<LinesTest>},
    {IDS_KEY_MODES, IDS_MODES_TEST, false, true, kMake<ModesTest>},
    {IDS_KEY_BIDIR, IDS_BIDIR_TEST, false, true, kMake<BIDIRTest>},
};

}  // namespace

const DLTestTable kParPortTests = kPort;
