/*
 * Runs one numeric operation on the processor of the test's device and reports a single result.
 * With fewer than two processors Execute calls RunOperation directly; otherwise it places the
 * seed, the gather flag and the operation in the shared family state and starts a thread, whose
 * twin object runs the same body from there. The family must be taken before anything is written
 * to it and released at the end of the run: by RunOperation in a direct run, by Execute when a
 * twin was to run.
 */
#include "cpu_ncpu.h"

#include "cpu_ids.h"

namespace {

constexpr int32_t kDeveloperOnly = kCpuMaskDeveloper;

// The list items in the order the selection looks at them.
enum { kItemSubtract, kItemMultiply, kItemDivide, kItemAdd, kItemPredetermined };
// Indexed by the enum above, so both must be changed together; the order on screen comes from
// kListOrder alone.
constexpr uint32_t kItemTitles[5] = {IDS_OP_SUBTRACTION, IDS_OP_MULTIPLICATION, IDS_OP_DIVISION, IDS_OP_ADDITION,
                                     IDS_OP_PREDETERMINED};
// The items are listed in the order of their string ids.
constexpr int kListOrder[5] = {kItemAdd, kItemSubtract, kItemMultiply, kItemDivide, kItemPredetermined};

}  // namespace

bool c_NcpuTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    seed_ = std::make_unique<ZVXSpinButton>(library, 0);
    gather_ = std::make_unique<ZVXCheckBox>(library, 0);
    list_ = std::make_unique<ZVXListBox>(library, 0);
    bool result = parameters_->Begin(GetTestId());
    result = seed_->Add(TitleMessage(IDS_RANDOM_SEED), 0, 0, kNcpuMaxSeed, 0, 0, 10, kDeveloperOnly) && result;
    result = gather_->Add(TitleMessage(IDS_GATHER_DATA), 0, 0, kDeveloperOnly) && result;
    result = list_->Begin(TitleMessage(IDS_SELECT_OPERATION), kDeveloperOnly) && result;
    // Items are added in display order but stored under their enum index: subtraction is added
    // second, yet lands in items_[0], where the selection looks for it.
    for (int item : kListOrder) {
        items_[item] = std::make_unique<ZVXItemText>(library, 0);
        result = items_[item]->Add(TitleMessage(kItemTitles[item]), 0, 0, kDeveloperOnly) && result;
    }
    result = list_->End() && result;
    result = parameters_->End() && result;
    Register({.remote = true, .multiTaskMask = 1, .parameterOffset = parameters_->GetOffset()});
    ReleaseFamily(State().ncpu);
    return result;
}

// The seed chooses a row of the stored tables, which end at 1,699.
uint16_t c_NcpuTest::SeedValue() const {
    // Out-of-range values are clamped, not refused: -5 gives 0 and 5000 gives 1699. Without a spin
    // button, as before CreateTestRecord, the seed is 0.
    const int32_t seed = seed_ ? seed_->GetValue() : 0;
    return static_cast<uint16_t>(seed < 0 ? 0 : seed > kNcpuMaxSeed ? kNcpuMaxSeed : seed);
}

std::unique_ptr<c_NcpuOperation> c_NcpuTest::CreateSelectedOperation() const {
    // An item that was not created counts as unselected. The first match wins, and when nothing
    // matches the predetermined operation is the fallback, so the caller gets an operation in each
    // case.
    auto selected = [this](int item) { return items_[item] && items_[item]->IsSelected() > 0; };
    if (selected(kItemSubtract)) return std::make_unique<c_NcpuSubtractOperation>();
    if (selected(kItemMultiply)) return std::make_unique<c_NcpuMultiplyOperation>();
    if (selected(kItemDivide)) return std::make_unique<c_NcpuDivideOperation>();
    if (selected(kItemAdd)) return std::make_unique<c_NcpuAddOperation>();
    return std::make_unique<c_NcpuPredeterminedOperation>();
}

void c_NcpuTest::GatherEmpiricalData() {
    c_ZvxLogFile log(*this);
    std::unique_ptr<c_NcpuOperation> operations[] = {
        std::make_unique<c_NcpuAddOperation>(), std::make_unique<c_NcpuSubtractOperation>(),
        std::make_unique<c_NcpuMultiplyOperation>(), std::make_unique<c_NcpuDivideOperation>(),
        std::make_unique<c_NcpuPredeterminedOperation>()};
    // Gather must come first, because the log is written from the stored checksums it replaces.
    // The new values outlive the operation object, as they are kept in static storage.
    for (auto& operation : operations) {
        operation->Gather();
        operation->WriteEmpiricalData(log);
        operation.reset();
    }
}

bool c_NcpuTest::Execute(plat::Window window, int32_t recordNumber) {
    NcpuFamily& family = State().ncpu;
    TakeFamily(*this, family);
    family.window = window;
    family.recordNumber = recordNumber;
    ResolveProcessor(family, State().SystemInfo().ProcessorCount, *GetDevice());
    // The direct run stays on the calling thread, and RunOperation releases the family itself, so
    // nothing may touch the family after this call.
    if (family.processorCount < 2) return RunOperation() == kBodyPassed;

    bool result = false;
    if (State().ProcessorIsActive(family.mask)) {
        // The choices are read from the controls before the thread starts, since the twin takes
        // them from the family and not from controls of its own.
        family.seed = SeedValue();
        family.gather = gather_ && gather_->IsChecked();
        std::unique_ptr<c_NcpuOperation> operation = CreateSelectedOperation();
        // The family gets a bare pointer while this block keeps ownership. That holds because
        // RunOnProcessorThread returns only when the thread has ended or could not be started.
        family.operation = operation.get();
        result = RunOnProcessorThread(*this, family, [this] { return NcpuThreadProc(this); });
        Sleep(kFamilySettleMs);
        // Cleared while the family is still held: the object dies at the end of this block, and
        // the next holder must not find a pointer to it.
        family.operation = nullptr;
        ReleaseFamily(family);
    } else {
        DiagnosticTest::Execute(window, recordNumber);
        PostNotRecognized(*this, IDS_NCPU_FAILED, kKeyNcpu);
        FreeMessageArea();
        Sleep(kFamilySettleMs);
        ReleaseFamily(family);
    }
    return result;
}

int32_t c_NcpuTest::RunOperation() {
    NcpuFamily& family = State().ncpu;
    DiagnosticTest::Execute(family.window, family.recordNumber);
    c_ZvxResultProcessor processor(*this);
    const uint16_t seed = IsTwin() ? family.seed : SeedValue();
    const bool gather = IsTwin() ? family.gather : (gather_ && gather_->IsChecked());
    bool passed = true;
    // Gathering compares nothing, so passed keeps its initial true and the run is reported as
    // passed.
    if (gather) {
        GatherEmpiricalData();
    } else {
        std::unique_ptr<c_NcpuOperation> owned;
        c_NcpuOperation* operation = family.operation;
        if (!IsTwin()) {
            owned = CreateSelectedOperation();
            operation = owned.get();
        }
        // A missing operation counts as a failure instead of being dereferenced.
        passed = operation && operation->Run(seed);
    }
    auto result = passed ? std::make_unique<c_Result>(kCpuFamily, kKeyNcpuResult, 100)
                         : std::make_unique<c_Result>(kCpuFamily, kKeyNcpuResult, kErrNcpuOperation);
    char text[kCpuTextSize];
    LoadText(passed ? IDS_NCPU_PASSED : IDS_NCPU_FAILED, text);
    result->SetDescription(text);
    processor.Process(std::move(result));
    // A twin's launching thread holds the family until its run has ended,
    // so that no other run takes the operation and results meanwhile.
    if (!IsTwin()) ReleaseFamily(family);
    FreeMessageArea();
    return passed ? kBodyPassed : kBodyFailed;
}

// Body of the thread that Execute starts. The twin runs RunOperation against the family of the
// launching test, and the thread itself returns 0 whatever the outcome.
uint32_t NcpuThreadProc(c_NcpuTest* launched) {
    RunTwinOnProcessor<c_NcpuTestX>(launched->State().ncpu, *launched, IDS_KEY_NCPU,
                                    [](c_NcpuTestX& twin) { return twin.RunOperation(); });
    return 0;
}
