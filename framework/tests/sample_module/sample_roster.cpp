/*
 * Lists which tests each port carries, as tables that SampleLibrary hands to SamplePort. The
 * second port has just the quick check and the soak test; the first adds the estimate, talk and
 * error-report tests.
 */
#include "sample_roster.h"

#include "sample_errors.h"
#include "sample_estimate.h"
#include "sample_ids.h"
#include "sample_quick_check.h"
#include "sample_soak.h"
#include "sample_talk.h"
#include "sample_test_base.h"

namespace {

// Gives the setting's name as the result when the port's QUICK ending is Withheld, and null for
// every other ending.
const char* quick_withheld(const DiagnosticDevice& port) {
    return SampleEndingOf(port, "QUICK") == SampleEnding::Withheld ? kSampleSetting : nullptr;
}

// The talking and error-reporting tests register no record: launched by the
// framework's tests directly, they stay out of the engine's tree.
const DLTestRow kFirstPort[] = {
    {IDS_QUICK_KEYWORD, IDS_QUICK_NAME, true, true, MakeTest<QuickCheckTest, SamplePort>, nullptr, quick_withheld},
    {IDS_SOAK_KEYWORD, IDS_SOAK_NAME, false, true, MakeTest<SoakTest, SamplePort>},
    {IDS_ESTIMATE_KEYWORD, IDS_ESTIMATE_NAME, true, true, MakeTest<EstimateTest, SamplePort>},
    {IDS_TALK_KEYWORD, IDS_TALK_NAME, false, false, MakeTest<TalkTest, SamplePort>},
    {IDS_ERRORS_KEYWORD, IDS_ERRORS_NAME, false, false, MakeTest<ErrorReportTest, SamplePort>},
};
const DLTestRow kSecondPort[] = {
    {IDS_QUICK_KEYWORD, IDS_QUICK_NAME, true, true, MakeTest<QuickCheckTest, SamplePort>, nullptr, quick_withheld},
    {IDS_SOAK_KEYWORD, IDS_SOAK_NAME, false, true, MakeTest<SoakTest, SamplePort>},
};

}  // namespace

// The header's extern declarations give these constants external linkage; without that include
// they would be local to this file.
const DLTestTable kFirstPortTests = kFirstPort;
const DLTestTable kSecondPortTests = kSecondPort;
