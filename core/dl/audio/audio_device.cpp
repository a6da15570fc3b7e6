/*
 * Keeps a reference to the module's state, which must outlive the device, and adds the tests in
 * Identify rather than in the constructor.
 */
#include "audio_device.h"

#include "audio_ids.h"

AudioDevice::AudioDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, AudioState& state, DLTestTable tests,
                         uint16_t errorFamily)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      state_(state), tests_(tests), errorFamily_(errorFamily) {
    AddOutlineNode(kAudioCategory);
}

bool AudioDevice::Identify() {
    const bool result = DiagnosticDevice::Identify();
    // AddTests stands first so that it runs even when the base identification failed.
    return AddTests(tests_) && result;
}
