/*
 * Runs the loop-back over an external plug in rounds until one gives a nonzero result or the
 * rounds run out. The port must open before its registers are saved, and they are saved before the
 * first round. The last result goes to Conclude with the values compared.
 */
#include "ser_external_loopback.h"

#include "ser_ids.h"

bool ExternalLoopbackTest::CreateTestRecord() {
    bool result = BeginRateParameters();
    // The call stands before && result so that each parameter is still added after an earlier one
    // failed.
    result = AddSpin(retries, IDS_PARAM_RETRIES, IDS_TEST_RETRIES, 1, 5, 1) && result;
    result = AddCheck(removalPrompt, IDS_PARAM_REMOVAL, IDS_REMOVAL_PROMPT, 0, 0) && result;
    result = AddCheck(noCarrier, IDS_PARAM_NOCD, IDS_PARAM_NOCD, 0, 0) && result;
    result = parameters_->End() && result;
    Register({.userLevels = kSerAllButEndUser, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool ExternalLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t n = retries ? retries->GetValue() : 1;
    const bool noCd = noCarrier && noCarrier->IsChecked();
    // A port that does not open is another program's: the test does not
    // run, rather than failing on a plug it never reached.
    if (!OpenPort()) return Refuse(IDS_PORT_NOT_OPENED, kKeyExternalLoopback, 1);
    GetPort()->SaveUartRegisters();
    int32_t result = 0;
    // The bound is inclusive: a retry value of 1 gives two rounds, 5 gives six.
    for (int32_t i = 0; i <= n && result == 0; ++i) {
        ReportProgress(i, 0, n + 1);
        result = RunCommLoopback(3, noCd);
        // A stop request replaces even a finished round's result with -1, which also ends the
        // loop.
        if (CheckTerminate()) result = -1;
        // The operator is asked about the plug only between rounds, so not after the last one, and
        // not in an unattended run.
        if (result == 0 && i < n && IsInteractive()) PromptWithKeyword(IDS_ATTACH_LOOPBACK);
    }
    if (removalPrompt && removalPrompt->IsChecked()) PromptWithKeyword(IDS_REMOVE_LOOPBACK);
    return Conclude(result, kKeyExternalLoopback, 1, actual, expected, compared);
}
