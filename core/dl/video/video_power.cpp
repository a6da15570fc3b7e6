/*
 * Puts the monitor into the chosen power-saving states, wakes it after each and asks the operator
 * for a verdict. CreateTestRecord builds the list of states and the retry count, RunStates reads
 * both and loops, and Execute turns its 1 or 0 into a pass or an error.
 */
#include "video_power.h"

#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kPromptYes = 11;

}  // namespace

PMTest::PMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

PMTest::~PMTest() = default;

bool PMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    states_ = std::make_unique<ZVXComboBox>(library, 7144);
    const uint32_t items[3][2] = {{7143, 2323}, {7142, 2322}, {7141, 2324}};
    for (int i = 0; i < 3; ++i) items_[i] = std::make_unique<ZVXItemText>(library, items[i][0]);
    retries_ = std::make_unique<ZVXSpinButton>(library, 7254);
    bool ok = parameters_->Begin(GetTestId());
    ok = states_->Begin(2321, -1) && ok;
    for (int i = 0; i < 3; ++i) ok = items_[i]->Add(int32_t(items[i][1]), i == 0, i == 0, -1) && ok;
    ok = states_->End() && ok;
    ok = retries_->Add(2417, 0, 1, 5, 1, 1, 10, -1) && ok;
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .interactive = true,
                    .multiTaskMask = 0xFFFFFFFFu,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

// Returns 1 as soon as the operator answers yes. A retry count of n allows n + 1 passes: with 1,
// the first no lowers it to 0 and a second no returns 0.
int PMTest::RunStates() {
    int32_t n = retries_ ? retries_->GetValue() : 1;
    const struct {
        int item;
        uint32_t prompt, state;
        const char* done;
    } rounds[] = {{1, 2061, 0x201, "PM SUSPEND TEST COMPLETE"},
                  {0, 2062, 0x101, "PM STANDBY TEST COMPLETE"},
                  {2, 2063, 0x401, "PM OFF TEST COMPLETE"}};
    for (;;) {
        for (const auto& r : rounds) {
            if (!items_[r.item] || items_[r.item]->IsSelected() != 1) continue;
            PromptOkId(r.prompt);
            SetPowerState(r.state);
            Sleep(2000);
            // State 1 ends the two-second hold, so it must come before the next prompt or
            // question.
            SetPowerState(1);
            PostStatusTty(r.done, -1);
        }
        if (PromptYesNoId(2060, true) == kPromptYes) return 1;
        if (n <= 0 || CheckTerminate()) return 0;
        --n;
    }
}

bool PMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    plat::show_cursor(false);
    const int result = RunStates();
    plat::show_cursor(true);
    // Abort is tested before the result, so a yes given during an abort isn't posted as a pass.
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (result == 1) {
        PostProgress(100, -1);
        PostTestPassed();
    } else {
        PostModeError(2300, 9);
    }
    FreeMessageArea();
    return true;
}
