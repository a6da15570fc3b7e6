// The audio module's library object: the module's state with the private
// driver check, the discovery of mixers, waveform, MIDI and MPEG devices
// with their inventory and the grouping nodes of the test tree; it gives
// each device the table of tests of its kind.
#pragma once
#include <cstdint>

#include "audio_state.h"
#include "dl_library.h"
#include "platform/sound.h"

class AudioDiagnosticLibrary : public DiagnosticLibrary {
public:
    AudioDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                           DLReply* reply);

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    int32_t AddGroupRecord(uint32_t titleId);
    bool IsDriverSelected(const char* productName);

    // The steps of Identify.
    void SaveMixerControllerItems();
    bool IdentifyKind(plat::SoundKind kind);
    bool IdentifyMPEG();
    void AddMidiInCapabilities();
    void AddAuxCapabilities();

    // The text of a manufacturer id as the inventory shows it.
    void CompanyName(uint16_t manufacturer, char* text, uint32_t length);

    const AudioState& State() const { return state_; }

private:
    void AddCommonLines(const plat::SoundDeviceCaps& caps);
    void AddFormatLines(uint32_t formats);
    void AddHeading(uint32_t headingId);

    AudioState state_;
    uint8_t groupFlag_ = 0;
    int32_t groupRecord_ = 0;
};
