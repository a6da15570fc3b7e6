/*
 * Gives SenseTestBase what is particular to the microphone: the prompts, failure keys and message
 * formats in kMic, and the flag micPresenceFailed in the device's state. The test itself runs in
 * the base class.
 */
#include "audio_mic_sense.h"

#include "audio_ids.h"

namespace {

const SenseSpec kMic = {0x01,
                        kTestMicSense,
                        IDS_CONNECT_MIC,
                        IDS_DISCONNECT_MIC,
                        kKeyMicSenseUnsupported,
                        kKeyMicPresence,
                        kKeyMicAbsence,
                        "MicSense = %2x, MicPresence = %2x",
                        "MicSense = %2x, MicAbs = %2x"};

}  // namespace

// device is dereferenced while the base is being built, so it must not be null.
MicSenseTest::MicSenseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device)
    : SenseTestBase(nameId, keywordId, testId, device, kMic, &device->State().micPresenceFailed) {}
