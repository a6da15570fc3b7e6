/*
 * Ties each memory test's keyword and name ids to a factory that makes its class for a
 * MemoryDevice. Both row flags are set for the noise test alone. The SPD EEPROM row and the three
 * LED rows also carry a predicate that asks the device whether it has the hardware they need; the
 * other rows carry none.
 */
#include "mem_roster.h"

#include "mem_address.h"
#include "mem_cartridge_led.h"
#include "mem_combined.h"
#include "mem_device.h"
#include "mem_dimm_led.h"
#include "mem_drain.h"
#include "mem_ids.h"
#include "mem_march.h"
#include "mem_noise.h"
#include "mem_random_address.h"
#include "mem_random_data.h"
#include "mem_random_led.h"
#include "mem_rwc.h"
#include "mem_spd_eeprom.h"
#include "mem_stress.h"
#include "mem_walk.h"

namespace {

// The cast is unchecked, so a row with this predicate may only be asked about a device that really
// is a MemoryDevice. The same holds for the LED predicate.
bool has_spd_eeproms(const DiagnosticDevice& d) { return static_cast<const MemoryDevice&>(d).HasSpdEeproms(); }
bool has_led_controller(const DiagnosticDevice& d) { return static_cast<const MemoryDevice&>(d).HasLedController(); }

// Adding a test touches this table and one new class.
const DLTestRow kRows[] = {
    {IDS_KEY_RWC, IDS_RWC_TEST, false, false, MakeTest<MemoryRWCTest, MemoryDevice>},
    {IDS_KEY_NOISE, IDS_NOISE_TEST, true, true, MakeTest<MemoryNoiseTest, MemoryDevice>},
    {IDS_KEY_RDAP, IDS_RANDOM_DATA_TEST, false, false, MakeTest<MemoryRandDatPatTest, MemoryDevice>},
    {IDS_KEY_RADR, IDS_RANDOM_ADDRESS_TEST, false, false, MakeTest<MemoryRandAddrTest, MemoryDevice>},
    {IDS_KEY_WALK, IDS_WALK_TEST, false, false, MakeTest<MemoryWalkTest, MemoryDevice>},
    {IDS_KEY_MARCH, IDS_MARCH_TEST, false, false, MakeTest<MemoryMarchTest, MemoryDevice>},
    {IDS_KEY_ADDR, IDS_ADDRESS_TEST, false, false, MakeTest<MemoryAddressTest, MemoryDevice>},
    {IDS_KEY_STRESS, IDS_STRESS_TEST, false, false, MakeTest<MemoryStressTest, MemoryDevice>},
    {IDS_KEY_SPD_EEPROM, IDS_SPD_EEPROM_TEST, false, false, MakeTest<MemorySpdEepromTest, MemoryDevice>,
     has_spd_eeproms},
    {IDS_KEY_MAT, IDS_MAT_TEST, false, false, MakeTest<MemoryMATTest, MemoryDevice>},
    {IDS_KEY_DRAIN, IDS_DRAIN_TEST, false, false, MakeTest<MemoryDrainTest, MemoryDevice>},
    {IDS_KEY_CARD_LED, IDS_CARTRIDGE_LED_TEST, false, false, MakeTest<MemoryCartridgeLedTest, MemoryDevice>,
     has_led_controller},
    {IDS_KEY_DIMM_LED, IDS_DIMM_LED_TEST, false, false, MakeTest<MemoryDimmLedTest, MemoryDevice>,
     has_led_controller},
    {IDS_KEY_RANDOM_LED, IDS_RANDOM_LED_TEST, false, false, MakeTest<MemoryRandomLedTest, MemoryDevice>,
     has_led_controller},
};

}  // namespace

// A namespace-scope const is local to its file by default; the extern declaration in the included
// header is what lets other files link to it.
const DLTestTable kMemoryTests = kRows;
