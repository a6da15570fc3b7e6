/*
 * Runs the transformer test: modem commands start a tone, then a query shows whether the modem's
 * own detector heard it through the plug. Execute opens the port, repeats RunAttempt until it
 * succeeds, the retries run out or the user stops, and reports through Finish. RunAttempt is
 * virtual, so another model can replace the command sequence and keep the loop, prompt and
 * reporting.
 */
#include "modem_transformer.h"

bool ModemTransformerTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // Calling AddSpin before "&& result" adds the control even after Begin has failed.
    result = AddSpin(retries, IDS_PARAM_RETRIES, IDS_PARAM_TITLE_RETRIES, 1, 5, 3) && result;
    result = parameters_->End() && result;
    Register(kModemTechnicalLevels, false, 0, parameters_->GetOffset());
    return result;
}

bool ModemTransformerTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t r = retries ? retries->GetValue() : 3;
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    int32_t result = 0;
    uint16_t code = 0;
    // Retries come on top of the first attempt: 3 gives i = 0 to 3, four attempts.
    for (int32_t i = 0; i <= r && result == 0; ++i) {
        ReportProgress(i, 0, r + 1);
        const bool detected = RunAttempt(&code);
        if (!detected && i == 0) {
            ++prompts;
            PromptOkId(IDS_ATTACH_TRANSFORMER);
        }
        result = CheckTerminate() ? -1 : detected ? 1 : 0;
    }
    // An earlier miss leaves 7 in code, so a later pass must report 0 instead.
    return Finish(result, kKeyTransformer, result == 1 ? 0 : code);
}

bool ModemTransformerTest::RunAttempt(uint16_t* code) {
    ModemDevice* d = GetModemDevice();
    Command(d->GetCommand(kSlotTransformerSetup));
    Command(kFactoryProfile);
    Sleep(100);
    Command("AT+fclass=0\r\n");
    Sleep(100);
    PostStatusLineId(IDS_GENERATING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0005,3106&&R0006,2923&&R0011,000A\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0017,0000&&R001C,2923&&R0026,000E\r\n");
    Sleep(100);
    Command("ate0h1\r\n");
    Sleep(500);
    PostStatusLineId(IDS_DETECTING, kModemAllLevels, true);
    Command(d->GetCommand(kSlotTone1));
    Sleep(2000);
    Command(d->GetCommand(kSlotTone2));
    Sleep(100);
    // Must be read before the hang-up below; "0000" anywhere in the reply counts as detected.
    const bool detected = Command("AT&&R0027\r\n").find("0000") != std::string::npos;
    Sleep(2000);
    if (!detected) *code = 7;
    Command("ate0h0\r\n");
    Sleep(2000);
    Command(d->GetCommand(kSlotTransformerCleanup));
    return detected;
}
