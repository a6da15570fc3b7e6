/*
 * Connects the pattern tests to the memory model, which works on its own block of fields rather
 * than on the test object. SelectMemoryModel makes a Binding for one test and stores it in
 * PatternModelState, where the later calls find it until ReleaseMemoryModel deletes it. Calls that
 * depend on the test's fields pull them in first, and those whose results belong to the test push
 * them back. Error locations and the SPD check need no selected model, as they use a Binding of
 * their own for the length of the call.
 */
#include "mem_model_link.h"

#include <cstdio>

#include "mem_driver.h"
#include "mem_ids.h"
#include "mem_test_base.h"
#include "memory_model.h"

namespace {

using namespace memmodel;

// The model works on 32-bit physical addresses; one above 4 GB counts as
// the highest, which no module of the location map holds.
uint32_t Narrow(uint64_t address) { return address > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(address); }

class TestReporter final : public ModelReporter {
public:
    explicit TestReporter(MemoryDiagnosticTest& test) : test_(test) {}
    std::string LoadString(uint16_t id) override {
        char text[kMemTextSize] = {};
        // Without a library the text stays the empty string it was initialised to.
        if (const DiagnosticLibrary* library = test_.GetLibrary()) library->LoadModuleString(id, text, sizeof text);
        text[sizeof text - 1] = '\0';
        return text;
    }
    void PostStatusTty(const char* text, uint32_t userMask) override {
        test_.PostStatusTty(text, static_cast<int32_t>(userMask));
    }

private:
    MemoryDiagnosticTest& test_;
};

class ModuleDriver final : public MemoryDriverRequests {
public:
    // Handle and platform are taken once, so the driver has to be open before a Binding is made; a
    // handle changed later is not noticed.
    explicit ModuleDriver(const MemoryModuleState& state) : handle_(state.driver), nt_(state.IsNt()) {}
    // The leading :: reaches the global driver functions, which the members of the same name would
    // otherwise hide.
    uint32_t ReadCr0() override { return ::ReadCr0(handle_, nt_); }
    void WriteCr0(uint32_t value) override { ::WriteCr0(handle_, value, nt_); }
    void DriverCommand(uint32_t code) override { ::DriverCommand(handle_, code, nt_); }

private:
    plat::Handle handle_;
    bool nt_;
};

// One test object's fields as the model sees them; pull before a call,
// push what the call wrote back after it.
struct Binding {
    explicit Binding(MemoryDiagnosticTest& t)
        : test(t), driver(t.State()), reporter(t), control(fields, hw, driver, reporter) {
        pull();
    }

    void pull() {
        const MemoryDiagnosticTest& t = test;
        fields.RawSystemId = t.RawSystemId;
        fields.SystemId = t.SystemId;
        fields.EisaCpuId = t.EisaCpuId;
        fields.CpuType = t.CpuType;
        fields.ProductType = t.ProductType;
        fields.PciAvailable = t.PciAvailable;
        fields.BiosSignatureKind = t.BiosSignatureKind;
        fields.L2CacheInstalled = t.L2CacheInstalled;
        fields.CacheSizeKB = t.CacheSizeKB;
        fields.ChipsetErrorStatus = t.ChipsetErrorStatus;
        // The narrowed address is remembered so that push can tell whether the model changed it.
        fields.FailAddress = pulledFail = Narrow(t.FailAddress);
        fields.EccErrorMark = t.EccErrorMark;
        fields.ErrorFlags = t.ErrorFlags;
        fields.ErrorTextId = t.ErrorTextId;
        fields.ErrorDetailTextId = t.ErrorDetailTextId;
        fields.ChipsetErrorOptions = t.ChipsetErrorOptions;
        fields.DimmMemory = t.DimmMemory;
        fields.MemoryOrganisation = t.MemoryOrganisation;
        fields.RowMode = t.RowMode;
        fields.SlotNumbering = t.SlotNumbering;
        fields.TotalMemoryMB = t.TotalMemoryMB;
        fields.LowMemoryBound = t.LowMemoryBound;
        fields.ChipsetRowValue = t.ChipsetRowValue;
        fields.ExpectedValue = t.ExpectedValue;
        fields.ActualValue = t.ActualValue;
        // Holds the model to the boards the array has room for. The count is not pushed back, so
        // the test keeps its own.
        fields.BoardCount = t.BoardCount < kMaxBoards ? t.BoardCount : kMaxBoards;
        fields.Boards = test.Boards;
        fields.FailingBoard = t.FailingBoard;
        fields.FailingModule = t.FailingModule;
    }
    void push() {
        MemoryDiagnosticTest& t = test;
        t.ProductType = fields.ProductType;
        t.RowMode = fields.RowMode;
        t.ChipsetErrorStatus = fields.ChipsetErrorStatus;
        // Writing back an untouched address would lose its upper half: 0x123456000 is pulled as
        // 0xFFFFFFFF, and as long as the model leaves that alone the test keeps 0x123456000.
        if (fields.FailAddress != pulledFail) t.FailAddress = fields.FailAddress;
        t.EccErrorMark = fields.EccErrorMark;
        t.ErrorFlags = fields.ErrorFlags;
        t.ErrorTextId = fields.ErrorTextId;
        t.ErrorDetailTextId = fields.ErrorDetailTextId;
        // The matches point into the test's own board and module copies.
        t.FailingBoard = const_cast<BoardEntry*>(fields.FailingBoard);
        t.FailingModule = fields.FailingModule;
    }

    MemoryDiagnosticTest& test;
    MemoryModelFields fields;
    uint32_t pulledFail = 0;
    UtilModelHardware hw;
    ModuleDriver driver;
    TestReporter reporter;
    // Built from fields, hw, driver and reporter, so it has to stay declared after them.
    MemoryModelControl control;
    MemoryModel model;
};

Binding* Bound(PatternModelState& m) { return static_cast<Binding*>(m.model); }

}  // namespace

// The Binding is owned by m and refers to twin, which must therefore live until the release. An
// earlier Binding is deleted first, so selecting again does not leak one. The push hands the test
// what the selection changed, such as the product type and row mode.
void ModelPatternHardware::SelectMemoryModel(MemoryDiagnosticTest& twin, PatternModelState& m) {
    ReleaseMemoryModel(m);
    auto* b = new Binding(twin);
    bool generic = false;
    b->control.SelectMemoryModel(b->model, generic);
    b->push();
    m.model = b;
    m.genericModel = generic;
    m.hasCacheModel = b->model.HasCacheModel();
}

// May be called with no model selected, as deleting null does nothing. The cleared pointer is what
// makes the other calls see that there is no model.
void ModelPatternHardware::ReleaseMemoryModel(PatternModelState& m) {
    delete Bound(m);
    m.model = nullptr;
}

// Without a model saved keeps its value. The fields are pulled but not pushed, so the test itself
// is not changed.
void ModelPatternHardware::SaveChipsetErrorCommand(PatternModelState& m, uint32_t* saved) {
    Binding* b = Bound(m);
    if (!b) return;
    int32_t value = static_cast<int32_t>(*saved);
    b->pull();
    b->control.SaveChipsetErrorCommand(b->model, value);
    *saved = static_cast<uint32_t>(value);
}

// Only the low byte of saved reaches the model: 0x1234 is passed on as 0x34.
void ModelPatternHardware::RestoreChipsetErrorCommand(PatternModelState& m, uint32_t saved) {
    if (Binding* b = Bound(m)) b->control.RestoreChipsetErrorCommand(b->model, static_cast<uint8_t>(saved));
}

// Masking and unmasking both hand over m.savedChipsetState, so a pair of calls has to use the same
// PatternModelState. The mask is cut to its low 16 bits.
void ModelPatternHardware::MaskChipsetErrors(PatternModelState& m, uint32_t mask, uint16_t testCode) {
    if (Binding* b = Bound(m))
        b->control.MaskChipsetErrors(b->model, static_cast<uint16_t>(mask), m.savedChipsetState, testCode);
}

void ModelPatternHardware::UnmaskChipsetErrors(PatternModelState& m, uint32_t mask) {
    if (Binding* b = Bound(m)) b->control.UnmaskChipsetErrors(b->model, static_cast<uint16_t>(mask), m.savedChipsetState);
}

// Returns 0 without a model, and also when twin is not the test the model was selected for, since
// the fields would then go to another test. The push brings the error status and fail address to
// the test.
uint16_t ModelPatternHardware::CheckChipsetErrors(PatternModelState& m, MemoryDiagnosticTest& twin) {
    Binding* b = Bound(m);
    if (!b || &b->test != &twin) return 0;
    b->pull();
    const uint16_t flags =
        b->control.CheckChipsetErrors(b->model, b->fields.ChipsetErrorStatus, b->fields.FailAddress);
    b->push();
    return flags;
}

void ModelPatternHardware::UseChipsetErrorAddress(PatternModelState& m, uint16_t flags, uint64_t value,
                                                  uint64_t* current) {
    Binding* b = Bound(m);
    if (!b) return;
    b->pull();
    const uint32_t before = Narrow(*current);
    uint32_t address = before;
    b->control.UseChipsetErrorAddress(flags, Narrow(value), address);
    // Writes only an address the model replaced. A current value of 0x140000000 goes in as
    // 0xFFFFFFFF and, if that comes back unchanged, keeps its full 64 bits.
    if (address != before) *current = address;
}

// Without a model, or for a test other than the bound one, passResult is returned as it came.
// Otherwise the model may replace it, and the error marks, flags and text ids are pushed to the
// test.
int ModelPatternHardware::ReportChipsetError(PatternModelState& m, MemoryDiagnosticTest& twin, uint16_t flags,
                                             uint16_t* blockErrorCode, int passResult) {
    Binding* b = Bound(m);
    if (!b || &b->test != &twin) return passResult;
    b->pull();
    int32_t result = passResult;
    MemoryModelFields& f = b->fields;
    b->control.ReportChipsetError(flags, *blockErrorCode, f.EccErrorMark, f.ErrorFlags, result, f.ErrorTextId,
                                  f.ErrorDetailTextId);
    b->push();
    return result;
}

bool ModelPatternHardware::IsCacheEnabled(PatternModelState& m) {
    Binding* b = Bound(m);
    return b && b->control.IsCacheEnabled(b->model) != 0;
}

void ModelPatternHardware::EnableCache(PatternModelState& m) {
    if (Binding* b = Bound(m)) b->control.EnableCache(b->model);
}

void ModelPatternHardware::DisableCache(PatternModelState& m) {
    if (Binding* b = Bound(m)) b->control.DisableCache(b->model);
}

// The model records the state in a byte, so the bool is converted on the way in and again on the
// way out.
void ModelPatternHardware::SetCacheState(PatternModelState& m, bool on, bool* cacheState) {
    Binding* b = Bound(m);
    if (!b) return;
    uint8_t recorded = *cacheState ? 1 : 0;
    b->control.SetCacheState(on, recorded, b->model);
    *cacheState = recorded != 0;
}

void ModelPatternHardware::ToggleCacheForBlock(PatternModelState& m, bool* cacheState, uint64_t blockSize,
                                               uint64_t threshold, uint8_t* toggleState, char* text, size_t textSize,
                                               bool cacheOwner) {
    Binding* b = Bound(m);
    // Here a missing model does not end the call: the base class handles it.
    if (!b) return PatternHardware::ToggleCacheForBlock(m, cacheState, blockSize, threshold, toggleState, text,
                                                        textSize, cacheOwner);
    // Narrow caps sizes instead of wrapping them: a 5 GB block counts as 0xFFFFFFFF, where a plain
    // cast would make it 1 GB.
    b->control.ToggleCacheForBlock(*cacheState ? 1 : 0, Narrow(blockSize), Narrow(threshold), b->model, *toggleState,
                                   text, textSize, cacheOwner);
}

void ModelPatternHardware::FlipCacheToggleState(PatternModelState& m, bool cacheOwner, uint8_t* toggleState,
                                                bool* cacheState) {
    Binding* b = Bound(m);
    if (!b) return;
    uint8_t recorded = *cacheState ? 1 : 0;
    MemoryModelControl::FlipCacheToggleState(b->model.HasCacheModel(), true, cacheOwner, *toggleState, recorded);
    *cacheState = recorded != 0;
}

// The pull comes first so that the decision rests on the test's present fields. The cache is
// touched only if the model asks for a retry, and the result is true only if turning it off then
// succeeded.
bool ModelPatternHardware::TurnCacheOffForRetry(PatternModelState& m) {
    Binding* b = Bound(m);
    if (!b) return false;
    b->pull();
    return b->control.ShouldRetryWithCacheOff(b->model) && b->control.TurnCacheOff(b->model);
}

// Works without a PatternModelState. Besides writing the text, the push leaves the fields the
// lookup set, such as the failing board and module, in the launched test.
void ModelPatternHardware::FormatErrorLocation(MemoryDiagnosticTest& launched, uint64_t address, char* text,
                                               size_t size) {
    if (!size) return;
    Binding b(launched);
    char line[MemoryModelControl::kLocationTextSize] = {};
    b.control.FormatErrorLocation(Narrow(address), line);
    line[sizeof line - 1] = '\0';
    b.push();
    // The line is built at the model's full size and cut here to the caller's; the "%s" keeps a
    // percent sign in it from being read as a format.
    std::snprintf(text, size, "%s", line);
}

// True only if no step had to fall back on the generic model. With startPosted false the cache
// model is not looked at, so a memory model that has the SPD flag is enough.
bool SpdTestModelAllows(MemoryDiagnosticTest& test, bool startPosted) {
    Binding b(test);
    MemoryModel& model = b.model;
    b.control.ClearMemoryModel(model);
    bool generic = false;
    auto post = [&](uint16_t id) { b.reporter.PostStatusTty(b.reporter.LoadString(id).c_str(), memmodel::kMaskAll); };
    // 0xFFFF means that no model was found; the flags are read only after a successful lookup.
    if (b.control.LookupMemoryModel(model) == 0xFFFF || (model.ChipsetFlags2 & kChip2SpdTest) == 0) {
        post(kTextGenericMemoryModel);
        b.control.SetGenericMemoryModel(model);
        generic = true;
    }
    if (startPosted && b.control.LookupCacheModel(model) != 0) {
        post(kTextGenericCacheModel);
        // The generic model is set once even if both lookups fail, though both messages are then
        // posted.
        if (!generic) b.control.SetGenericMemoryModel(model);
        generic = true;
    }
    // Done for either outcome, so the test also gets the fields changed on the generic path.
    b.push();
    return !generic;
}
