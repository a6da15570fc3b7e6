/*
 * Builds the parameter record of a network test and drives its check through retries and repeats.
 * CreateRecord makes the controls, and Execute runs RunLoop before it frees the message area.
 * RunLoop reads the controls, calls the virtual Check until an attempt passes, the run is aborted
 * or the attempts run out, and posts the outcome. The reason for a failure travels from the check
 * to the loop in the device's error code.
 */
#include "net_test_base.h"

#include <cstring>

#include "net_ids.h"
#include "zvx_eng.h"

NetworkTest::NetworkTest(uint32_t nameId, uint32_t keywordId, int32_t testId, NetDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

bool NetworkTest::CreateRecord(const RecordFields& fields) {
    DiagnosticTest::CreateTestRecord();
    key2_ = fields.key2;
    displayMask_ = fields.displayMask;
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    retries_ = std::make_unique<ZVXSpinButton>(library, IDS_NET_PARAM_RETRIES);
    repeats_ = std::make_unique<ZVXSpinButton>(library, IDS_NET_PARAM_REPEATS);
    bool result = parameters_->Begin(GetTestId());
    result = retries_->Add(IDS_NET_TEST_RETRIES, 0, 1, 10, 3, 3, 10, fields.displayMask) && result;
    result = repeats_->Add(IDS_NET_TEST_REPEATS, 0, 1, 50, 1, 1, 10, fields.displayMask) && result;
    // AddControls stands before the && so that a derived test's controls are still added after an
    // earlier one failed; End closes the record under the same rule.
    result = AddControls() && result;
    result = parameters_->End() && result;

    // The record is registered even when a control failed; the caller learns of the failure from
    // the return value alone.
    RegisterRecord({.categoryMask = kNetCategory, .userLevels = fields.userLevels, .multiThread = fields.multiThread,
                    .parameterOffset = parameters_->GetOffset()});
    return result;
}

void NetworkTest::BeginCheck() { GetNetDevice()->SetErrorCode(0); }

int32_t NetworkTest::Fail(uint32_t code) {
    GetNetDevice()->SetErrorCode(code);
    return 0;
}

bool NetworkTest::Execute(plat::Window window, int32_t recordNumber) {
    RunLoop(window, recordNumber);
    FreeMessageArea();
    return true;
}

void NetworkTest::RunLoop(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Without CreateRecord the controls are null, and these fallbacks apply.
    const int32_t retries = retries_ ? retries_->GetValue() : 3;
    const int32_t repeats = repeats_ ? repeats_->GetValue() : 1;
    char text[kNetTextSize * 2] = {};
    GetLibrary()->LoadModuleString(IDS_NET_TESTING, text, kNetTextSize);
    std::strncat(text, GetMsgEx(GetDevice()->GetTitleHandle()), kNetTextSize - 1);
    PostStatusLine(text, displayMask_, true);

    int32_t result = 0;
    uint16_t code = 0;
    // Retries come on top of the first attempt, so 3 retries allow 4 attempts. A failed check ends
    // its attempt at once, and its code is kept for the report.
    for (int32_t attempt = 0; attempt <= retries && result == 0;) {
        ReportProgress(attempt, 0, retries + 1);
        BeforeAttempt(attempt);
        for (int32_t r = 0; r < repeats; ++r) {
            result = Check();
            // A check with nothing to test has nothing to repeat.
            const bool nothing = result == kNetCheckAborted;
            // A stop request lets the attempt's remaining checks run.
            if (CheckTerminate()) result = kNetCheckAborted;
            if (result == 0) {
                code = GetNetDevice()->GetErrorCode();
                break;
            }
            if (nothing) break;
        }
        if (result == 0) ++attempt;
    }
    if (result == kNetCheckAborted) {
        PostStatusLineId(IDS_NET_ABORTED, displayMask_, true);
        PostTestAborted();
    } else if (result == 1) {
        PostStatusLineId(IDS_NET_COMPLETE, displayMask_, true);
        ReportProgress(100, 0, 100);
        PostTestPassed();
    } else {
        ReportResult(0, kNetErrorFamily, key2_, code);
    }
    // The statistics after the loop tell a failed run by the code left.
    GetNetDevice()->SetErrorCode(result == 0 ? code : 0);
}

