/*
 * Supplies the headphone's prompts, error keys and log formats to the shared sense test, which
 * does the work.
 */
#include "audio_headphone_sense.h"

#include "audio_ids.h"

namespace {

// Both log formats take two hexadecimal values, so a changed text must keep two such fields.
const SenseSpec kHeadphone = {0x02,
                              kTestHeadphoneSense,
                              IDS_CONNECT_HEADPHONE,
                              IDS_DISCONNECT_HEADPHONE,
                              kKeyHeadphoneSenseUnsupported,
                              kKeyHeadphonePresence,
                              kKeyHeadphoneAbsence,
                              "HeadphoneSense = %2x,HeadPhonePresense = %2x",
                              "HeadphoneSense = %2x,HeadPhoneAbsence = %2x"};

}  // namespace

// The flag lives in the device's state, so device must not be null.
HeadphoneSenseTest::HeadphoneSenseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device)
    : SenseTestBase(nameId, keywordId, testId, device, kHeadphone, &device->State().headphonePresenceFailed) {}
