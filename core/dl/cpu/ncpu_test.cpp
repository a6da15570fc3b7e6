/*
 * Checks floating-point arithmetic by filling one shared results array with computed doubles,
 * summing their bits and comparing the sum with a stored checksum for the seed. Execute runs the
 * check directly when there is a single processor. Otherwise it places the seed, the gather flag
 * and the chosen operation in the shared family, and a twin on the processor's thread runs
 * RunOperation from those copies. In gather mode nothing is compared: the operations recompute
 * their checksums for every seed and log them.
 */
#include "ncpu_test.h"

#include <cstdio>
#include <cstring>

#include "cpu_ids.h"
#include "cpu_state.h"
#include "platform/hardware.h"

namespace {

// With a correct divide, x - (x / y) * y comes to 0 for this well-known operand pair, while a
// flawed divide table leaves 256.
constexpr double kFlawDividend = 4195835.0;
constexpr double kFlawDivisor = 3145727.0;
constexpr int32_t kDeveloperOnly = kCpuMaskDeveloper;

// Shared by the launching thread and its twin, so TakeFamily must come before any write to it.
NcpuFamily g_ncpu;

// The list items in the order the selection looks at them.
enum { kItemSubtract, kItemMultiply, kItemDivide, kItemAdd, kItemPredetermined };
// Indexed by the item values above, so both must keep the same order.
constexpr uint32_t kItemTitles[5] = {IDS_OP_SUBTRACTION, IDS_OP_MULTIPLICATION, IDS_OP_DIVISION, IDS_OP_ADDITION,
                                     IDS_OP_PREDETERMINED};
// The items are listed in the order of their string ids.
constexpr int kListOrder[5] = {kItemAdd, kItemSubtract, kItemMultiply, kItemDivide, kItemPredetermined};

}  // namespace

// One buffer serves every operation, so two runs at once would overwrite each other's results
// before the checksum is taken.
double g_NcpuResults[kNcpuResults];
uint32_t c_NcpuPredeterminedOperation::expected_ = kNcpuPredeterminedChecksum;

NcpuFamily& NcpuFamilyState() { return g_ncpu; }

// --- operations -------------------------------------------------------------------

void c_NcpuOperation::WriteEmpiricalData(c_LogFile& log) {
    log.Write(Header(), kCpuMaskAll);
    log.Write("Seed     CheckSum Value", kCpuMaskAll);
    for (int seed = 0; seed < kNcpuSeeds; ++seed) {
        char line[40];
        std::snprintf(line, sizeof line, "%04d     0x%08lX", seed,
                      static_cast<unsigned long>(GetExpectedChecksum(static_cast<uint16_t>(seed))));
        log.Write(line, kCpuMaskAll);
    }
}

// The stored checksum only fits operands drawn from a generator freshly started with the same
// seed, which is why each run builds its own.
bool c_NcpuOperation::Run(uint16_t seed) {
    c_DoubleRandom random(seed);
    FillResults(random);
    return Checksum() == GetExpectedChecksum(seed);
}

void c_NcpuOperation::FillResults(c_DoubleRandom& random) {
    for (int i = 0; i < kNcpuResults; ++i) g_NcpuResults[i] = Compute(random);
}

// Adds the raw bits of the doubles as 32-bit words, wrapping modulo 2^32, so a result that is off
// by a single bit changes the sum. A result of 1.0 adds 0x3FF00000 and 0. The order of the words
// does not affect the sum.
uint32_t c_NcpuOperation::Checksum() const {
    uint32_t words[2 * kNcpuResults];
    std::memcpy(words, g_NcpuResults, sizeof words);
    uint32_t sum = 0;
    for (uint32_t w : words) sum += w;
    return sum;
}

// Repeats the fill of Run for each seed but stores the sum. For the binary operations this
// replaces the table entry that a later Run compares with.
void c_NcpuOperation::Gather() {
    for (int seed = 0; seed < kNcpuSeeds; ++seed) {
        c_DoubleRandom random(static_cast<uint32_t>(seed));
        FillResults(random);
        SetExpectedChecksum(static_cast<uint16_t>(seed), Checksum());
    }
}

// A seed past the end of the row yields 0 instead of reading beyond the table.
uint32_t c_NcpuBinaryOperation::GetExpectedChecksum(uint16_t seed) const {
    return seed < kNcpuSeeds ? g_NcpuChecksums[static_cast<int>(op_)][seed] : 0;
}

void c_NcpuBinaryOperation::SetExpectedChecksum(uint16_t seed, uint32_t value) {
    if (seed < kNcpuSeeds) g_NcpuChecksums[static_cast<int>(op_)][seed] = value;
}

// The operands are drawn in separate statements because the order in which function arguments are
// evaluated is not fixed, and subtraction and division depend on which comes first.
double c_NcpuBinaryOperation::Compute(c_DoubleRandom& random) {
    const double x = random.NextDouble();
    const double y = random.NextDouble();
    return plat::machine().fpu(op_, x, y);
}

const char* c_NcpuBinaryOperation::Header() const {
    switch (op_) {
    case plat::FpuOp::Add: return "Add Operation: Emperical Data";
    case plat::FpuOp::Subtract: return "Subtract Operation: Emperical Data";
    case plat::FpuOp::Multiply: return "Multiply Operation: Emperical Data";
    default: return "Divide Operation: Emperical Data";
    }
}

// Ignores the generator and goes by the position in the fill. Call 0 gives 1.0 / 0.0, an infinity
// with the words 0x7FF00000 and 0; call 1 gives the remainder of the divide check; the others give
// 0.0. A remainder of 256 would add 0x40700000 to the sum.
double c_NcpuPredeterminedOperation::Compute(c_DoubleRandom&) {
    plat::Machine& unit = plat::machine();
    double result = 0.0;
    if (calls_ == 0) {
        result = unit.fpu(plat::FpuOp::Divide, 1.0, 0.0);
    } else if (calls_ == 1) {
        const double quotient = unit.fpu(plat::FpuOp::Divide, kFlawDividend, kFlawDivisor);
        result = unit.fpu(plat::FpuOp::Subtract, kFlawDividend, unit.fpu(plat::FpuOp::Multiply, quotient, kFlawDivisor));
    }
    // Returns to 0 after a full array, so an object reused for the next seed, as in Gather, starts
    // again with the two divisions.
    if (++calls_ == static_cast<uint32_t>(kNcpuResults)) calls_ = 0;
    return result;
}

// --- the test -----------------------------------------------------------------------

bool c_NcpuTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    auto title = [this](uint32_t id) {
        char text[kCpuTextSize];
        LoadText(id, text);
        return static_cast<int32_t>(AddMsgEx(text));
    };
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    seed_ = std::make_unique<ZVXSpinButton>(library, 0);
    gather_ = std::make_unique<ZVXCheckBox>(library, 0);
    list_ = std::make_unique<ZVXListBox>(library, 0);
    bool result = parameters_->Begin(GetTestId());
    // The call stands before "&& result" so that later controls are still added after one has
    // failed.
    result = seed_->Add(title(IDS_RANDOM_SEED), 0, 0, kNcpuMaxSeed, 0, 0, 10, kDeveloperOnly) && result;
    result = gather_->Add(title(IDS_GATHER_DATA), 0, 0, kDeveloperOnly) && result;
    result = list_->Begin(title(IDS_SELECT_OPERATION), kDeveloperOnly) && result;
    for (int item : kListOrder) {
        items_[item] = std::make_unique<ZVXItemText>(library, 0);
        result = items_[item]->Add(title(kItemTitles[item]), 0, 0, kDeveloperOnly) && result;
    }
    result = list_->End() && result;
    result = parameters_->End() && result;
    RecordFields fields;
    fields.quick = fields.longTest = fields.remote = 1;
    fields.multitask = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    ReleaseFamily(g_ncpu);
    return result;
}

// The seed chooses a row of the stored tables, which end at 1,699.
uint16_t c_NcpuTest::SeedValue() const {
    // Clamps before narrowing: a value of 65,537 cast directly to 16 bits would become seed 1.
    const int32_t seed = seed_ ? seed_->GetValue() : 0;
    return static_cast<uint16_t>(seed < 0 ? 0 : seed > kNcpuMaxSeed ? kNcpuMaxSeed : seed);
}

// The first selected item wins, in the order subtract, multiply, divide, add. With none of these
// selected, the predetermined operation is used.
std::unique_ptr<c_NcpuOperation> c_NcpuTest::CreateSelectedOperation() const {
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
    for (auto& operation : operations) {
        operation->Gather();
        operation->WriteEmpiricalData(log);
        operation.reset();
    }
}

bool c_NcpuTest::Execute(plat::Window window, int32_t recordNumber) {
    NcpuFamily& family = g_ncpu;
    TakeFamily(*this, family);
    family.window = window;
    family.recordNumber = recordNumber;
    ResolveProcessor(family, CpuSystemInfo().ProcessorCount, *GetDevice());
    // RunOperation releases the family itself on this path, since this object is not a twin.
    if (family.processorCount < 2) return RunOperation() == kBodyPassed;

    bool result = false;
    if (ProcessorIsActive(family.mask)) {
        // The twin reads these copies and not its own controls, so they must be set before the
        // thread starts.
        family.seed = SeedValue();
        family.gather = gather_ && gather_->IsChecked();
        std::unique_ptr<c_NcpuOperation> operation = CreateSelectedOperation();
        // Only borrowed: the local pointer owns the operation, and the family's copy is cleared
        // before that owner goes out of scope.
        family.operation = operation.get();
        result = RunOnProcessorThread(*this, family, [this] { return NcpuThreadProc(this); });
        Sleep(kFamilySettleMs);
        family.operation = nullptr;
        ReleaseFamily(family);
    } else {
        // RunOperation, which otherwise makes this base call, does not run on this path.
        DiagnosticTest::Execute(window, recordNumber);
        PostNotRecognized(*this, IDS_NCPU_FAILED, kKeyNcpu);
        FreeMessageArea();
        Sleep(kFamilySettleMs);
        ReleaseFamily(family);
    }
    return result;
}

int32_t c_NcpuTest::RunOperation() {
    NcpuFamily& family = g_ncpu;
    DiagnosticTest::Execute(family.window, family.recordNumber);
    c_ZvxResultProcessor processor(*this);
    const uint16_t seed = IsTwin() ? family.seed : SeedValue();
    const bool gather = IsTwin() ? family.gather : (gather_ && gather_->IsChecked());
    bool passed = true;
    if (gather) {
        GatherEmpiricalData();
    } else {
        std::unique_ptr<c_NcpuOperation> owned;
        c_NcpuOperation* operation = family.operation;
        if (!IsTwin()) {
            owned = CreateSelectedOperation();
            operation = owned.get();
        }
        // A missing operation counts as a failure. A gather run never gets here and keeps the
        // initial pass.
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

// Returns 0 whatever the outcome; the verdict is the value RunOperation returns inside the lambda.
uint32_t NcpuThreadProc(c_NcpuTest* launched) {
    RunTwinOnProcessor<c_NcpuTestX>(g_ncpu, *launched, IDS_KEY_NCPU,
                                    [](c_NcpuTestX& twin) { return twin.RunOperation(); });
    return 0;
}
