/*
 * Holds the choices of the Test page, without a window, and carries them to the engine. The
 * constructor settles type and mode, has the engine build the outline and then lets
 * ApplyTypeAndMode work out availability, ticks and parameter values for each row. The Choose
 * methods repeat that step, while the Set methods just store a value. MarkSelectedTests finally
 * turns ticks into marks in the engine. The page is told of changes through optional callbacks,
 * which may be empty.
 */
#include "tests_page_model.h"

#include <cstddef>
#include <cstring>

#include "contract/param_area.h"
#include "outside_libs.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kBlockHeaderSize = sizeof(ParameterBlockHeader);
constexpr uint32_t kRecordHeaderSize = sizeof(ParameterRecordHeader);
constexpr uint8_t kRadioButton = static_cast<uint8_t>(ParameterRecordKind::RadioButton);
constexpr uint8_t kCheckBox = static_cast<uint8_t>(ParameterRecordKind::CheckBox);
constexpr uint8_t kItemText = static_cast<uint8_t>(ParameterRecordKind::ItemText);
constexpr uint8_t kSpinButton = static_cast<uint8_t>(ParameterRecordKind::SpinButton);

}  // namespace

// Either of the two factory levels is enough to count as a factory user.
ZVXTestPageModel::ZVXTestPageModel(const AuditSettings& audit)
    : ZVXTestPageModel(audit, (GetUserLevelEx("VSLDIAG.EXE") & (ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG)) != 0) {}

ZVXTestPageModel::ZVXTestPageModel(const AuditSettings& audit, bool factoryUser)
    : outline_(std::make_unique<TestOutlineTree>()) {
    // The user level matters only when the audit gives neither value. With just an interactive
    // mode given, even a factory user gets quick and not custom.
    if (audit.testType == kAuditNotGiven && audit.testMode == kAuditNotGiven) {
        type_ = factoryUser ? kTestTypeCustom : kTestTypeQuick;
        mode_ = factoryUser ? kTestModeInteractive : kTestModeUnattended;
    } else {
        type_ = audit.testType == kAuditNotGiven ? kTestTypeQuick : audit.testType;
        mode_ = audit.testMode == kAuditNotGiven ? kTestModeUnattended : audit.testMode;
        // Values out of range are replaced rather than refused: an unknown type becomes quick, an
        // unknown mode unattended.
        if (type_ < kTestTypeQuick || type_ > kTestTypeCustom) type_ = kTestTypeQuick;
        if (mode_ != kTestModeInteractive) mode_ = kTestModeUnattended;
    }
    if (audit.stopOnFirstError != kAuditNotGiven) stopOnError_ = audit.stopOnFirstError != 0;
    loops_ = audit.loops;

    std::memset(outline_.get(), 0, sizeof *outline_);
    // After the zero fill a row would point at record 0, a real test. Setting -1 keeps rows the
    // engine does not fill from being taken for it.
    for (TestOutlineRow& row : outline_->Rows) {
        row.RecordIndex = -1;
        row.Available = 1;
    }
    BuildTestOutlineTreeEx(outline_.get());
    // Needs the finished outline, and is called directly because ChooseTestType returns early for
    // a type that is already set.
    ApplyTypeAndMode();
}

int32_t ZVXTestPageModel::RowCount() const {
    // The engine's count is limited to 0 and the size of Rows, so loops over the rows stay inside
    // the array.
    const int32_t count = outline_->Count;
    return count < 0 ? 0 : count > ZVX_ENG_OUTLINE_ROWS ? ZVX_ENG_OUTLINE_ROWS : count;
}

// Stores the type without touching ticks or parameters, unlike ChooseTestType.
void ZVXTestPageModel::SetTestType(int32_t type) {
    if (type >= kTestTypeQuick && type <= kTestTypeCustom) type_ = type;
}

void ZVXTestPageModel::SetTestMode(int32_t mode) {
    if (mode == kTestModeUnattended || mode == kTestModeInteractive) mode_ = mode;
}

void ZVXTestPageModel::ChooseTestType(int32_t type) {
    // Choosing the current type again changes nothing, so ticks set by hand survive it.
    if (type == type_ || type < kTestTypeQuick || type > kTestTypeCustom) return;
    type_ = type;
    ApplyTypeAndMode();
}

void ZVXTestPageModel::ChooseTestMode(int32_t mode) {
    if (mode == mode_ || (mode != kTestModeUnattended && mode != kTestModeInteractive)) return;
    mode_ = mode;
    ApplyTypeAndMode();
}

bool ZVXTestPageModel::IsStopOnError() const {
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    // While the loader's module is loaded, the station's setting replaces the page's own. If it
    // cannot be read the answer is false, whatever stopOnError_ says.
    if (loader && loader->IsDiagExecModuleLoaded()) {
        uint8_t answer = 0;
        if (!loader->GetStationParameterBool("StopOnErr", &answer)) return false;
        return answer != 0;
    }
    return stopOnError_;
}

void ZVXTestPageModel::ApplyTypeAndMode() {
    const int32_t count = RowCount();
    for (int32_t i = 0; i < count; ++i) {
        TestOutlineRow& row = outline_->Rows[i];
        // A row without a record never counts as interactive, so it stays available in both modes.
        const bool interactive = row.RecordIndex >= 0 && row.Interactive != 0;
        row.Available = (mode_ == kTestModeInteractive || !interactive) ? 1 : 0;
        row.Ticked = row.RecordIndex >= 0 && DoesTestSupportTypeAndModeEx(type_, mode_, row.RecordIndex) ? 1 : 0;
        ResetParameters(row);
    }
    if (changed) changed();
}

void ZVXTestPageModel::SelectAllTests() {
    const int32_t count = RowCount();
    // Rows that are unavailable or have no record are ticked too; MarkSelectedTests filters them
    // out.
    for (int32_t i = 0; i < count; ++i) outline_->Rows[i].Ticked = 1;
    if (changed) changed();
}

void ZVXTestPageModel::UnselectAllTests() {
    const int32_t count = RowCount();
    for (int32_t i = 0; i < count; ++i) outline_->Rows[i].Ticked = 0;
    if (changed) changed();
}

int32_t ZVXTestPageModel::MarkSelectedTests() {
    // Edited parameters are written back first, even if a loaded profile then ends the call with 0
    // and leaves the engine's marks as they are.
    if (writeBackParameters) writeBackParameters();
    if (TestProfileLoaded()) return 0;
    // Marks from an earlier call would otherwise remain and be launched along with the current
    // ticks.
    UnmarkAllTestsEx();
    int32_t marked = 0;
    const int32_t count = RowCount();
    for (int32_t i = 0; i < count; ++i) {
        const TestOutlineRow& row = outline_->Rows[i];
        // A test counts only if the engine accepts the mark, so the result can be lower than the
        // number of ticks.
        if (row.Available && row.Ticked && row.RecordIndex != -1 && MarkTestToLaunchEx(row.RecordIndex)) ++marked;
    }
    return marked;
}

void ZVXTestPageModel::EnableControls() {
    // During an automatic run the controls keep their state and no change is reported.
    if (isAutoRun && isAutoRun()) return;
    controlsEnabled_ = true;
    if (changed) changed();
}

void ZVXTestPageModel::ResetParameters(const TestOutlineRow& row) const {
    if (!row.Launchable || row.RecordIndex < 0) return;
    // Custom has no preset, so the current values stay as they are.
    if (type_ != kTestTypeQuick && type_ != kTestTypeComplete) return;
    uint32_t handle = 0, offset = 0;
    GetTestParamHandleFromRecordEx(row.RecordIndex, &handle, &offset);
    if (!handle) return;
    const plat::Handle mutex = plat::create_mutex(false, kParameterMutexName);
    // Other holders of the same named mutex are kept out while the values are replaced. The wait
    // has no time limit.
    if (mutex) plat::wait_for(mutex, plat::kInfinite);
    auto* area = static_cast<uint8_t*>(plat::mem_lock(handle));
    LogGlobalFlagsInfo("test_page_model.cpp, ResetParameters lock", handle);
    if (area) {
        const size_t size = plat::mem_size(handle);
        // The block: a 12-byte header whose third field counts the records,
        // then records of kind (byte 0) and length (bytes 1-4).
        if (offset <= size && size - offset >= kBlockHeaderSize) {
            uint32_t records = 0;
            std::memcpy(&records, area + offset + 8, 4);
            size_t at = offset + kBlockHeaderSize;
            // Two limits apply: the stated count and the end of the block. If the header claims
            // three records but two fill the block, `at` equals size after the second and the walk
            // stops.
            for (uint32_t k = 0; k < records && at + kRecordHeaderSize <= size; ++k) {
                uint8_t* record = area + at;
                uint32_t length = 0;
                std::memcpy(&length, record + 1, 4);
                // A length below the header size, such as 0, could keep the walk on the same spot,
                // and one beyond the remaining bytes would lead out of the block.
                if (length < kRecordHeaderSize || length > size - at) break;
                const bool quick = type_ == kTestTypeQuick;
                // Selection values are one byte, spin values four. The length check makes sure
                // that the record really contains the fields being copied.
                if ((record[0] == kRadioButton || record[0] == kCheckBox || record[0] == kItemText) && length >= sizeof(SelectionParameterRecord))
                    record[kSelectionCurrentOffset] = record[quick ? offsetof(SelectionParameterRecord, quick) : offsetof(SelectionParameterRecord, longTest)];
                else if (record[0] == kSpinButton && length >= sizeof(SpinButtonParameterRecord))
                    std::memcpy(record + kSpinCurrentOffset, record + (quick ? offsetof(SpinButtonParameterRecord, quick) : offsetof(SpinButtonParameterRecord, longTest)), 4);
                // Records of other kinds, or too short for their kind, are stepped over unchanged.
                at += length;
            }
        }
        plat::mem_unlock(handle);
        LogGlobalFlagsInfo("test_page_model.cpp, ResetParameters unlock", handle);
    }
    if (mutex) {
        plat::release_mutex(mutex);
        plat::close_handle(mutex);
    }
}
