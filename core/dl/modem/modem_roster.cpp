/*
 * Ties each modem test to a check that tells whether a device offers it. The checks read the
 * device's test mask, and the ring's also needs the right Windows family and a driver handle.
 */
#include "modem_roster.h"

#include "modem_echo.h"
#include "modem_loopback.h"
#include "modem_ram.h"
#include "modem_ring.h"
#include "modem_rom.h"
#include "modem_talk.h"
#include "modem_transformer_lucent.h"
#include "zvx_util.h"

namespace {

template <uint16_t Bit>
bool Has(const DiagnosticDevice& device) {
    // The cast is unchecked, so these rows may be used with ModemDevice objects only.
    return (static_cast<const ModemDevice&>(device).GetTestMask() & Bit) != 0;
}
// The ring is seen only through the 9x family's ring-detect driver.
bool HasRing(const DiagnosticDevice& device) {
    return Has<kTestRing>(device) && GetWindowsVersion() == 1 &&
           static_cast<const ModemDevice&>(device).GetRingDetectHandle() != plat::kInvalidHandle;
}

// The two transformer rows share their key and title; mask bits 16 and 128 choose between them. A
// mask of 17 offers echo and the first transformer test.
const DLTestRow kModem[] = {
    {IDS_KEY_ROM, IDS_TEST_ROM, true, true, MakeTest<ModemROMTest, ModemDevice>, Has<kTestRom>},
    {IDS_KEY_RAM, IDS_TEST_RAM, true, true, MakeTest<ModemRAMTest, ModemDevice>, Has<kTestRam>},
    {IDS_KEY_LOOPBACK, IDS_TEST_LOOPBACK, true, true, MakeTest<ModemLoopbackTest, ModemDevice>, Has<kTestLoopback>},
    {IDS_KEY_ECHO, IDS_TEST_ECHO, true, true, MakeTest<ModemEchoTest, ModemDevice>, Has<kTestEcho>},
    {IDS_KEY_TRANSFORMER, IDS_TEST_TRANSFORMER, false, true, MakeTest<ModemTransformerTest, ModemDevice>,
     Has<kTestTransformer>},
    {IDS_KEY_TRANSFORMER, IDS_TEST_TRANSFORMER, false, true, MakeTest<ModemTransformerTestLucent, ModemDevice>,
     Has<kTestTransformer2>},
    {IDS_KEY_RING, IDS_TEST_RING, false, false, MakeTest<RingIndicateTest, ModemDevice>, HasRing},
    {IDS_KEY_TALK, IDS_TEST_TALK, false, false, MakeTest<ModemTalkTest, ModemDevice>, Has<kTestTalk>},
};

}  // namespace

// A namespace-scope const is local to its file unless declared extern, which the included header
// does.
const DLTestTable kModemTests = kModem;
