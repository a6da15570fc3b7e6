// A map of mixer device 0: its two destinations, their source lines by
// kind and their list controls, with volume, mute and source selection by
// line kind. Shared by the optical drives' audio tests and the audio
// module; one object per test, used on the test's thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Line kinds.
enum AudioLineKind : uint32_t {
    kLineOutput = 0,
    kLineWaveOut = 1,
    kLineRecording = 2,
    kLineMidiOut = 3,
    kLineMidiIn = 4,
    kLineCdOut = 5,
    kLineCdIn = 6,
    kLinePcSpeakerOut = 7,
    kLineLineIn = 8,
    kLineLineOut = 9,
    kLineMicIn = 10,
    kLineMicOut = 11,
    kLineWaveIn = 12,
    kLineAuxIn = 13,
    kLineAuxOut = 14,
    kLineVideoIn = 15,
    kLineVideoOut = 16,
};

inline constexpr uint32_t kMixerNoSource = 255;
inline constexpr uint32_t kMixerNotASource = 10;  // SetListItem's answer for an absent source
inline constexpr int kMixerSettingsEntries = 25;
inline constexpr const char* kMixerSettingsFile = ".\\mod_audio.ini";

class AudioMixer {
public:
    AudioMixer();

    bool IsValid() const { return valid_ != 0; }
    bool IsMixerPresent();
    uint32_t GetLineID(uint32_t kind) const;
    uint32_t GetOutputSourceIndex(uint32_t kind) const;
    uint32_t GetInputSourceIndex(uint32_t kind) const;
    uint32_t GetConnectionCount(uint32_t lineId) const;
    uint32_t GetDestinationLineID(uint32_t n) const;
    uint32_t GetControlID(uint32_t lineId, uint32_t controlType, uint32_t* id) const;
    uint32_t GetVolumeControlID(uint32_t lineId) const;
    uint32_t GetMuteControlID(uint32_t lineId) const;

    // Channel 1 in the high half, channel 0 in the low half.
    uint32_t GetVolume(uint32_t kind, uint32_t* value) const;
    // Channel 0 from the high half, channel 1 from the low half; every
    // source of the recording destination is set alike.
    uint32_t SetVolume(uint32_t kind, uint32_t value) const;
    uint32_t SetMute(uint32_t kind, uint32_t on) const;
    uint32_t SetListItem(uint32_t controlId, uint32_t itemCount, uint32_t index, uint32_t controlType,
                         uint32_t on) const;
    uint32_t SelectOutputSource(uint32_t kind, uint32_t on) const;
    uint32_t SelectInputSource(uint32_t kind, uint32_t on) const;
    uint32_t SelectInputItem(uint32_t index, uint32_t on) const;
    uint32_t SelectRecordSourceByName(uint32_t kind, uint32_t value) const;
    uint32_t SetRecordSource(uint32_t kind, uint32_t volume) const;
    uint32_t GetInputSourceCount() const { return GetConnectionCount(recordingLine_); }
    uint32_t GetOutputSourceCount() const { return GetConnectionCount(outputLine_); }
    // The product name of the mixer (31 characters at most) into a buffer
    // of 32 bytes; the capability query's result.
    static uint32_t GetMixerName(char* buffer, uint32_t mixerId);

    uint32_t GetWindowsKind() const { return windowsKind_; }

private:
    void ScanOutputSource(uint32_t n, const std::string& name, uint32_t component, uint32_t id);
    void ScanInputSource(uint32_t n, const std::string& name, uint32_t id);
    void ApplySettingsFile();
    uint32_t FindListControl(uint32_t lineId, uint32_t* type) const;

    uint8_t valid_ = 0;
    uint32_t handle_ = 0;
    uint32_t destinations_ = 0;
    uint32_t outputLine_ = 0, recordingLine_ = 1;
    uint32_t outputListControl_ = 0xFFFFFFFFu, outputListType_ = 0xFFFFFFFFu;
    uint32_t inputListControl_ = 0xFFFFFFFFu, inputListType_ = 0xFFFFFFFFu;
    // Line ids and source indexes by kind (0..16); -1 and 255 when absent.
    uint32_t lineIds_[17];
    uint32_t sourceIndexes_[17];
    uint32_t windowsKind_ = 0;
};
