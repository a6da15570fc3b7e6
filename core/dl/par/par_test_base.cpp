/*
 * Gives the parallel tests their common frame: parameter controls, prompts, port claim and the
 * loops that repeat a test body. CreateRecord must have built the controls before Count and
 * RemovalChecked can reflect the operator's settings. A test's Execute passes its body to
 * RunOnPort, and the body calls RunRepeats or RunAttempts. In both loops 1 means passed, 0 failed
 * and -1 stopped.
 */
#include "par_test_base.h"

#include <cstdio>
#include <cstring>

#include "platform/debug.h"

ParallelTest::ParallelTest(uint32_t nameId, uint32_t keywordId, int32_t testId, ParallelDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

// The buffer must hold kParTextSize characters. It is emptied first so that it is a valid string
// even if the load writes nothing.
void ParallelTest::LoadText(uint32_t id, char* text) const {
    text[0] = '\0';
    GetLibrary()->LoadModuleString(id, text, kParTextSize);
}

void ParallelTest::PromptForPort(uint32_t stringId) {
    char text[kParTextSize + kDLDeviceKeywordSize];
    LoadText(stringId, text);
    std::strncat(text, GetDevice()->GetKeyword(), kDLDeviceKeywordSize);
    PromptOk(text);
}

void ParallelTest::ShowNothingAttachedBox() const {
    char text[kParTextSize], caption[kParTextSize];
    LoadText(IDS_NOTHING_ATTACHED, text);
    LoadText(IDS_ATTENTION, caption);
    plat::message_box(0, text, caption, plat::kMbOk);
}

void ParallelTest::PostStepText(uint32_t id) {
    PostStatusTtyId(id, kParDetailLevels);
    PostStatusLineId(id, kParAllLevels, true);
}

void ParallelTest::PostExpected(uint32_t id, uint8_t actual) {
    char text[kParTextSize], line[kParTextSize + 8];
    LoadText(id, text);
    std::snprintf(line, sizeof line, "%s0x%X", text, actual);
    PostStatusTty(line, kParAllLevels);
}

bool ParallelTest::CreateRecord(std::initializer_list<Check> checks, bool retries, DLTestRecordFields fields) {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    // Each control pointer refers to a member of the derived test, which therefore owns the check
    // box made here.
    for (const Check& c : checks) *c.control = std::make_unique<ZVXCheckBox>(library, c.nameId);
    count_ = std::make_unique<ZVXSpinButton>(library, retries ? IDS_PARAM_RETRIES : IDS_PARAM_REPEATS);
    // Made only for tests with retries; for the others removal_ stays null and RemovalChecked
    // answers false.
    if (retries) removal_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_REMOVAL);
    bool result = parameters_->Begin(GetTestId());
    // The call stands left of && result so that it runs even after an earlier failure. Turned
    // round, one failed Add would skip the controls that follow.
    for (const Check& c : checks) result = (*c.control)->Add(static_cast<int32_t>(c.titleId), 1, 1, kParAllLevels) && result;
    if (retries) {
        result = count_->Add(IDS_TEST_RETRIES, 0, 1, 5, 1, 1, 10, kParAllLevels) && result;
        result = removal_->Add(IDS_REMOVAL_PROMPT, 0, 0, kParAllLevels) && result;
    } else {
        result = count_->Add(IDS_TEST_REPEATS, 0, 1, 500, 1, 1, 10, kParAllLevels) && result;
    }
    result = parameters_->End() && result;

    fields.categoryMask = kParCategory;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool ParallelTest::RunOnPort(plat::Window window, int32_t recordNumber, uint16_t key2, bool testingStatus,
                             const std::function<void()>& body) {
    DiagnosticTest::Execute(window, recordNumber);
    if (testingStatus) PostTestingStatus();
    {
        // The claim covers the whole body, prompts included, and is released before the message
        // area is freed.
        LptClaim claim(GetParallelDevice()->GetBase());
        if (claim.Busy()) {
            PostStatusTtyId(IDS_PORT_BUSY_NOTE, kParAllLevels);
            ReportResult(0, kParErrorFamily, key2, kErrPrinterBusy);
        } else if (claim.Unreachable()) {
            // Registers that cannot be reached would read as faults.
            PostStatusTtyId(IDS_PORT_UNREACHABLE_NOTE, kParAllLevels);
            PostTestAborted();
        } else {
            body();
        }
    }
    FreeMessageArea();
    return true;
}

int32_t ParallelTest::RunRepeats(const std::function<bool()>& pass) {
    const int32_t repeats = Count();
    int32_t result = 1;
    for (int32_t i = 0; result == 1 && i < repeats; ++i) {
        result = pass() ? 1 : 0;
        ReportProgress(i, 0, repeats);
        // A stop request overrides the result of the pass just made, even a good one.
        if (CheckTerminate()) result = -1;
    }
    return result;
}

int32_t ParallelTest::RunAttempts(const std::function<int32_t()>& attempt, AttachPrompt when, uint32_t attachId,
                                  uint32_t removeId) {
    const int32_t retries = Count();
    int32_t result = 0;
    // Retries come on top of the first attempt: a count of 2 allows i = 0, 1 and 2, three
    // attempts.
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        result = attempt();
        // Checked before the prompts, so that a stopped test does not ask the operator to attach
        // anything.
        if (CheckTerminate()) result = -1;
        if (result != 0) break;
        bool prompt = false;
        switch (when) {
        case AttachPrompt::BeforeLastInteractive: prompt = i < retries && GetTestMode() == kDLModeInteractive; break;
        // Prompts only when another attempt follows: with 2 retries, after failures 0 and 1 but
        // not after 2.
        case AttachPrompt::BeforeLast: prompt = i < retries; break;
        case AttachPrompt::FirstOnly: prompt = i == 0; break;
        case AttachPrompt::EveryFailure: prompt = true; break;
        }
        if (prompt) PromptForPort(attachId);
    }
    // Asked after a pass, a failure or a stop alike, since the fixture may still be attached.
    if (RemovalChecked()) PromptForPort(removeId);
    return result;
}
