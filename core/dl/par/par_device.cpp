#include "par_device.h"

#include "dl_module.h"
#include "fixture_tests.h"
#include "loopback_test.h"
#include "par_ids.h"
#include "reg_tests.h"
#include "zvx_eng.h"

namespace {

template <class T>
bool AddTest(DiagnosticDevice& device, uint32_t nameId, uint32_t keywordId, bool* first) {
    const int32_t id = device.GetNextTestId();
    const bool isFirst = *first;
    *first = false;
    if (id < 0) return !isFirst;
    auto* test = new T(nameId, keywordId, id, &device);
    if (!test) return false;
    device.SetTest(test, id);
    return device.CreateTestRecord(id);
}

}  // namespace

ParallelDevice::ParallelDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                               DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kParCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = GetTitleHandle();
    record.DataItem = GetDescriptionHandle();
    record.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

bool ParallelDevice::Identify() {
    DiagnosticDevice::Identify();
    // Port 1 is asked for every device: the data-collection setting names
    // the first parallel port only.
    if (GetPortAvailability(2, 1) == 1) return true;
    bool first = true;
    bool result = AddTest<ParallelCtrlRegTest>(*this, IDS_CTRL_REG_TEST, IDS_KEY_CTRL_REG, &first);
    result = AddTest<ParallelDataRegTest>(*this, IDS_DATA_REG_TEST, IDS_KEY_DATA_REG, &first) && result;
    result = AddTest<ParallelInternalLoopbackTest>(*this, IDS_INT_LOOPBACK_TEST, IDS_KEY_INT_LOOPBACK, &first) && result;
    result = AddTest<ParallelLoopback1Test>(*this, IDS_EXT_LOOPBACK_TEST, IDS_KEY_EXT_LOOPBACK, &first) && result;
    result = AddTest<StatusLinesTest>(*this, IDS_STATUS_LINES_TEST, IDS_KEY_STATUS_LINES, &first) && result;
    result = AddTest<LinesTest>(*this, IDS_LINES_TEST, IDS_KEY_LINES, &first) && result;
    result = AddTest<ModesTest>(*this, IDS_MODES_TEST, IDS_KEY_MODES, &first) && result;
    result = AddTest<BIDIRTest>(*this, IDS_BIDIR_TEST, IDS_KEY_BIDIR, &first) && result;
    return result;
}
