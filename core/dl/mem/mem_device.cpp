#include "mem_device.h"

#include "mem_ids.h"
#include "mem_led_test.h"
#include "mem_state.h"
#include "mem_pattern.h"
#include "mem_spd_test.h"
#include "mem_tests.h"

template <class T>
DiagnosticTest* make_test(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device) {
    return new T(nameId, keywordId, testId, device);
}

// Adding a test touches this table and one new class.
const MemoryRosterEntry kMemoryRoster[] = {
    {IDS_RWC_TEST, IDS_KEY_RWC, RosterCondition::Always, make_test<MemoryRWCTest>},
    {IDS_NOISE_TEST, IDS_KEY_NOISE, RosterCondition::Always, make_test<MemoryNoiseTest>},
    {IDS_RANDOM_DATA_TEST, IDS_KEY_RDAP, RosterCondition::Always, make_test<MemoryRandDatPatTest>},
    {IDS_RANDOM_ADDRESS_TEST, IDS_KEY_RADR, RosterCondition::Always, make_test<MemoryRandAddrTest>},
    {IDS_WALK_TEST, IDS_KEY_WALK, RosterCondition::Always, make_test<MemoryWalkTest>},
    {IDS_MARCH_TEST, IDS_KEY_MARCH, RosterCondition::Always, make_test<MemoryMarchTest>},
    {IDS_ADDRESS_TEST, IDS_KEY_ADDR, RosterCondition::Always, make_test<MemoryAddressTest>},
    {IDS_STRESS_TEST, IDS_KEY_STRESS, RosterCondition::Always, make_test<MemoryStressTest>},
    {IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM, RosterCondition::SpdEeprom, make_test<MemorySpdEepromTest>},
    {IDS_MAT_TEST, IDS_KEY_MAT, RosterCondition::Always, make_test<MemoryMATTest>},
    {IDS_DRAIN_TEST, IDS_KEY_DRAIN, RosterCondition::Always, make_test<MemoryDrainTest>},
    {IDS_CARTRIDGE_LED_TEST, IDS_KEY_CARD_LED, RosterCondition::LedController, make_test<MemoryCartridgeLedTest>},
    {IDS_DIMM_LED_TEST, IDS_KEY_DIMM_LED, RosterCondition::LedController, make_test<MemoryDimmLedTest>},
    {IDS_RANDOM_LED_TEST, IDS_KEY_RANDOM_LED, RosterCondition::LedController, make_test<MemoryRandomLedTest>},
};
const int kMemoryRosterSize = static_cast<int>(sizeof kMemoryRoster / sizeof kMemoryRoster[0]);

bool IsLedControllerPresent() {
    uint32_t id = 0;
    const uint16_t location = 16 << 3;  // bus 0, device 16, function 0
    return Zvx_PCIReadLong(location, 0, &id) == 0 && id == kLedControllerPciId;
}

MemoryDevice::MemoryDevice(const char* name, const char* description, const char* keyword, int32_t id,
                           DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(name, description, keyword, id, library, parentRecordIndex) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kMemoryCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = GetTitleHandle();
    record.DataItem = GetDescriptionHandle();
    record.Parent = parentRecordIndex;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

bool MemoryDevice::Identify() {
    DiagnosticDevice::Identify();
    const SystemInfoRecord& info = MemoryState().moduleSystemInfo;
    const bool spd = info.DimmsPresent != 0 && info.SpdPresent != 0;
    bool ledChecked = false, led = false;
    bool result = true;
    for (int i = 0; i < kMemoryRosterSize; ++i) {
        const MemoryRosterEntry& entry = kMemoryRoster[i];
        if (entry.condition == RosterCondition::SpdEeprom && !spd) continue;
        if (entry.condition == RosterCondition::LedController) {
            if (!ledChecked) {
                led = IsLedControllerPresent();
                ledChecked = true;
            }
            if (!led) continue;
        }
        const int32_t id = GetNextTestId();
        if (id < 0) continue;
        DiagnosticTest* test = entry.make(entry.nameId, entry.keywordId, id, this);
        if (test) SetTest(test, id);
        result = CreateTestRecord(id) && result;
    }
    return result;
}
