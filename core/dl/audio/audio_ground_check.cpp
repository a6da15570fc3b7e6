/*
 * Checks the jacks for ground faults through the relay board rather than by sound. An attempt
 * switches the relay, waits for it to settle, then reads port A for the line out and port B for
 * the other jacks. The first fault found sets the key, and the relay is cleared before the attempt
 * returns.
 */
#include "audio_ground_check.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint32_t kGroundSettleMs = 200;
constexpr uint8_t kRelayGround = 8;

// The jack of each fault bit of 1293h, in the order they are checked.
struct GroundBit {
    uint8_t bit;
    uint16_t key;
};
constexpr GroundBit kGroundBits[] = {
    {0x01, kKeyGroundLineIn}, {0x02, kKeyGroundHeadphone}, {0x04, kKeyGroundMic}, {0x08, kKeyGroundCdIn}};

}  // namespace

bool GroundCheckTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    muteCdOut_ = AddCheck(IDS_P_MUTE_CD_OUT, IDS_T_MUTE_CD_OUT, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool GroundCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestGround,
                           .retries = &retries_,
                           .between =
                               [this] {
                                   // The operator is prompted only in interactive runs; the step
                                   // answers true in both cases.
                                   if (IsInteractive()) PromptOkId(IDS_VERIFY_ALL_CONNECTED);
                                   return true;
                               },
                           .deviceResult = false});
}

void GroundCheckTest::SetUpMixer() {
    // Without this option the test leaves the mixer alone.
    if (!Checked(muteCdOut_)) return;
    Mixer().SetMute(kLineCdOut, 1);
    Mixer().SelectOutputSource(kLineCdOut, 0);
}

int32_t GroundCheckTest::RunAttempt(plat::Window, uint32_t*, uint16_t* key) {
    const bool fixture = DetectRelayFixture(true);
    WriteRelay(fixture, kRelayPortA, kRelayGround);
    Sleep(kGroundSettleMs);
    int32_t result = 1;
    const uint8_t a = ReadRelay(fixture, kRelayPortA);
    PostDetail("Byte 0x1292 = %2x, &0x80 = %2x", a, a & 0x80);
    // A line out fault settles the result, so port B is not read.
    if (a & 0x80) {
        *key = kKeyGroundLineOut;
        result = 0;
    } else {
        const uint8_t b = ReadRelay(fixture, kRelayPortB);
        for (const GroundBit& g : kGroundBits) {
            PostDetail("Byte 0x1293 = %2x, &0x%02x = %2x", b, g.bit, b & g.bit);
            // Table order decides between several faults: 0x06 has the headphone and mic bits set,
            // and 0x02 comes first, so the headphone key is reported.
            if (b & g.bit) {
                *key = g.key;
                result = 0;
                break;
            }
        }
    }
    // Both outcomes reach this write, so a fault does not leave the relay switched.
    WriteRelay(fixture, kRelayPortA, 0);
    return result;
}
