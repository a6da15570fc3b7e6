#include "batt_device.h"

#include "batt_ids.h"
#include "batt_tests.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

template <class T>
void AddTest(DiagnosticDevice& device, uint32_t nameId, uint32_t keywordId) {
    const int32_t id = device.GetNextTestId();
    if (id < 0) return;
    device.SetTest(new T(nameId, keywordId, id, &device), id);
    device.CreateTestRecord(id);
}

}  // namespace

BatteryDevice::BatteryDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, uint32_t number, uint32_t address)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      errorFamily_(kBattErrorFamily),
      number_(number),
      address_(address) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kBattCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = GetTitleHandle();
    record.DataItem = GetDescriptionHandle();
    record.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

bool BatteryDevice::Identify() {
    DiagnosticDevice::Identify();
    if (IsWindowsVersion(ZVX_WIN_NT4)) {
        AddTest<BatteryFailureCheckTest>(*this, IDS_FAILURE_CHECK_TEST, IDS_KEY_FAILURE_CHECK);
        return true;
    }
    AddTest<BatteryDischargeTest>(*this, IDS_DISCHARGE_TEST, IDS_KEY_DISCHARGE);
    AddTest<ChargeLevelTest>(*this, IDS_CHARGE_LEVEL_TEST, IDS_KEY_CHARGE_LEVEL);
    if (address_) {
        AddTest<BatteryFailureCheckTest>(*this, IDS_FAILURE_CHECK_TEST, IDS_KEY_FAILURE_CHECK);
        AddTest<ShippingModeTest>(*this, IDS_SHIP_MODE_TEST, IDS_KEY_SHIP_MODE);
    }
    return true;
}
