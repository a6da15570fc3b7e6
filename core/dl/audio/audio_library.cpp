/*
 * Finds the audio devices, lists them in the inventory and creates an AudioDevice for those that
 * are to be tested. Identify drives the work with the parameter area locked: IdentifyKind handles
 * mixers, wave outputs, wave inputs and MIDI outputs by way of the kKinds table, IdentifyMPEG
 * handles the digital video player, and MIDI inputs and auxiliary devices are listed without a
 * device object. groupFlag_ and groupRecord_ are shared between these steps and decide whether a
 * device joins the current group node or starts a new one. Initialize prepares state_, which is
 * passed to each device, and Uninitialize closes its driver.
 */
#include "audio_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio_device.h"
#include "audio_ids.h"
#include "audio_mixer.h"
#include "audio_roster.h"
#include "dl_text.h"
#include "platform/mci.h"
#include "platform/modules.h"
#include "zvx_eng.h"

namespace {

constexpr uint32_t kWorkingDirectorySize = 300;
constexpr uint32_t kDriverTextSize = 80;
constexpr uint32_t kMpegNameSize = 80;

// Names a driver must contain to be tested on a factory station.
const char* const kSelectedDrivers[] = {
    "SB Live! Wave Device", "Sound System", "Sound Blaster", "Synthesis", "SoundMAX", "WDM", "CS",
    "SB16 Wave", "Creative OPL3", "Maestro", "Yamaha", "ESS ", "Wave Out", "XpressAudio", "Wave In",
    "Music Synth", "MagicMedia", "NeoMagic", "Sonic Impact", "SB AudioPCI", "Monster Sound", "SW Synth",
    "DS-XG", "C-Media", "ESFM", "Intel", "NVIDIA", "SB PCI512", "Emu10Kx", "SB Audigy", "VIA Audio", "Conexant",
};

// Holds what differs between the kinds, so that IdentifyKind can run one loop for all of them. A
// non-empty query is used as a printf format with two ints and a string, in that order, so a
// changed text must keep those three conversions.
struct KindRow {
    plat::SoundKind kind;
    uint32_t group, title, keyword, heading;
    uint16_t family;
    const char* query;  // log line of the capability query ("" none)
    const DLTestTable* tests;
};
const KindRow kKinds[] = {
    {plat::SoundKind::Mixer, IDS_GROUP_CONTROL, IDS_MIXER, IDS_KEY_MIXER, IDS_INV_HEAD_MIXER, kFamilyMixer, "",
     &kMixerTests},
    {plat::SoundKind::WaveOut, IDS_GROUP_WAVE, IDS_WAVE_PLAYER, IDS_KEY_WAVE_PLAYER, IDS_INV_HEAD_WAVE_OUT,
     kFamilyWaveOut, "Query=%d WAVEOUT %d = %s", &kWaveOutputTests},
    {plat::SoundKind::WaveIn, IDS_GROUP_WAVE, IDS_WAVE_RECORDER, IDS_KEY_WAVE_RECORDER, IDS_INV_HEAD_WAVE_IN,
     kFamilyWaveIn, "Query =%d WAVEIN %d = %s", &kWaveInputTests},
    {plat::SoundKind::MidiOut, IDS_GROUP_MIDI, IDS_MIDI_SYNTH, IDS_KEY_MIDI_SYNTH, IDS_INV_HEAD_MIDI_OUT,
     kFamilyMidiOut, "Query = %d MIDI %d = %s", &kMidiOutputTests},
};

// A kind without a row, such as MidiIn or Aux, gets the mixer row, so a new kind needs its own row
// before it is passed to IdentifyKind.
const KindRow& RowOf(plat::SoundKind kind) {
    for (const KindRow& r : kKinds)
        if (r.kind == kind) return r;
    return kKinds[0];
}

std::string Format(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

AudioDiagnosticLibrary::AudioDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kAudioParameterAreaUnits) {}

bool AudioDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    // The driver is opened just for the testing interface with a Windows version of 1. Other cases
    // record that there is none and keep the base result.
    if (!GetTestingInterface() || GetWindowsVersion() != 1) {
        state_.NoDriver();
        return base;
    }
    // A non-zero return is the id of a string telling why the open failed; it is logged, and
    // Initialize fails whatever the base class returned.
    if (const uint32_t why = state_.OpenDriver(plat::module_path(GetInstance()))) {
        LogStringResource(why, kAudioAllLevels);
        return false;
    }
    return base;
}

bool AudioDiagnosticLibrary::Uninitialize() {
    state_.CloseDriver();
    return DiagnosticLibrary::Uninitialize();
}

bool AudioDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (!result) return false;
    SaveMixerControllerItems();
    // Zero makes the next accepted device create a group node instead of joining the one in
    // groupRecord_.
    groupFlag_ = 0;
    // The call stands to the left of && so that it runs even when an earlier step failed; with the
    // operands swapped, one failure would skip the remaining kinds.
    result = IdentifyKind(plat::SoundKind::Mixer) && result;
    groupFlag_ = 0;
    result = IdentifyKind(plat::SoundKind::WaveOut) && result;
    // Inputs join the outputs' "Waveform Device(s)" node.
    result = IdentifyKind(plat::SoundKind::WaveIn) && result;
    groupFlag_ = 0;
    result = IdentifyKind(plat::SoundKind::MidiOut) && result;
    AddMidiInCapabilities();
    AddAuxCapabilities();
    if (GetTestingInterface()) {
        groupFlag_ = 0;
        result = IdentifyMPEG() && result;
    }
    UnlockTestParameterArea();
    return result;
}

void AudioDiagnosticLibrary::SaveMixerControllerItems() {
    const size_t count = plat::sound().devices(plat::SoundKind::Mixer).size();
    for (size_t n = 0; n < count; ++n) {
        char section[32], name[32];
        // Sections count from 1 and mixers from 0, so the first mixer is saved under "Audio1".
        std::snprintf(section, sizeof section, "%s%d", "Audio", static_cast<int>(n + 1));
        AudioMixer::GetMixerName(name, static_cast<uint32_t>(n));
        SaveCfgVerificationItemEx(section, "Controller", name);
    }
}

int32_t AudioDiagnosticLibrary::AddGroupRecord(uint32_t titleId) {
    return AddGroupNode(kAudioCategory, AddModuleMessage(titleId, nullptr));
}

// Accepts every driver outside the testing interface. Inside it, the name must contain one of the
// listed texts or the Driver entry of audio.ini. The match is case-sensitive and may fall anywhere
// in the name, so a short entry such as "CS" matches widely. A null name counts as empty and is
// then refused.
bool AudioDiagnosticLibrary::IsDriverSelected(const char* productName) {
    if (!GetTestingInterface()) return true;
    const std::string name = productName ? productName : "";
    for (const char* text : kSelectedDrivers)
        if (name.find(text) != std::string::npos) return true;
    char directory[kWorkingDirectorySize] = {};
    GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", directory, sizeof directory);
    const std::string file = std::string(directory) + "\\" + "audio.ini";
    char driver[kDriverTextSize] = {};
    ReadIniString("Test", "Driver", "", driver, sizeof driver, file.c_str());
    // Searching for an empty text succeeds at position 0, so without the first check a missing
    // entry would accept every driver.
    return driver[0] != '\0' && name.find(driver) != std::string::npos;
}

void AudioDiagnosticLibrary::CompanyName(uint16_t manufacturer, char* text, uint32_t length) {
    char logged[48];
    std::snprintf(logged, sizeof logged, "Manufacturer ID = %d", manufacturer);
    LogMessage(logged, kAudioAllLevels);
    if (manufacturer == 0) {
        LoadModuleString(IDS_INV_NOT_AVAILABLE, text, length);
        return;
    }
    const bool listed = (manufacturer >= 1 && manufacturer <= 121) || (manufacturer >= 125 && manufacturer <= 261);
    if (listed) {
        // The strings run on without a gap while the ids skip 122 to 124: id 121 gives position
        // 120, 125 gives 121 and 261 gives 257.
        const uint32_t position = manufacturer <= 121 ? manufacturer - 1u : manufacturer - 125u + 121u;
        // A failed or empty load falls through to the number, as does an id outside the ranges:
        // 122 is shown as "ID = 122".
        if (LoadModuleString(IDS_MANUFACTURER_FIRST + position, text, length) == 0 && text[0]) return;
    }
    std::snprintf(text, length, "ID = %d", manufacturer);
}

void AudioDiagnosticLibrary::AddHeading(uint32_t headingId) {
    char heading[kAudioTextSize], support[kAudioTextSize], text[2 * kAudioTextSize];
    LoadModuleString(headingId, heading, sizeof heading);
    LoadModuleString(IDS_INV_SEE_SUPPORT, support, sizeof support);
    std::snprintf(text, sizeof text, "%s%s", heading, support);
    AddInspectHeadingText(kAudioCategory, false, text, 0);
}

void AudioDiagnosticLibrary::AddCommonLines(const plat::SoundDeviceCaps& caps) {
    if (!caps.name.empty()) AddInspectItemIdText(kAudioCategory, false, IDS_INV_PRODUCT_NAME, caps.name.c_str(), 0);
    char company[kAudioTextSize];
    CompanyName(caps.manufacturer, company, sizeof company);
    AddInspectItemIdText(kAudioCategory, false, IDS_INV_COMPANY, company, 0);
    AddInspectItemIdText(kAudioCategory, true, IDS_INV_PRODUCT_ID, Format("%u", caps.product).c_str(), 0);
    char version[16];
    // The high byte is the major and the low byte the minor number, both printed in decimal:
    // 0x040A is shown as "4.10".
    std::snprintf(version, sizeof version, "%d.%d", (caps.driver_version >> 8) & 0xFF, caps.driver_version & 0xFF);
    AddInspectItemIdText(kAudioCategory, true, IDS_INV_DRIVER_VERSION, version, 0);
}

void AudioDiagnosticLibrary::AddFormatLines(uint32_t formats) {
    bool first = true;
    // Bit n of formats has its text at IDS_FORMAT_FIRST + n. With 0x5, bits 0 and 2 give two
    // lines, and the label stands on the first of them.
    for (uint32_t bit = 0; bit < 12; ++bit) {
        if (!(formats & (1u << bit))) continue;
        char value[kAudioTextSize];
        LoadModuleString(IDS_FORMAT_FIRST + bit, value, sizeof value);
        if (first) AddInspectItemIdText(kAudioCategory, true, IDS_INV_FORMATS, value, 0);
        else AddInspectItemTexts(kAudioCategory, true, "", value, 0);
        first = false;
    }
}

// Each device goes through two stages: its inventory lines, written for every device found, then
// the checks that decide whether it gets a place in the test tree. A continue in the second stage
// therefore leaves the device listed but without tests.
bool AudioDiagnosticLibrary::IdentifyKind(plat::SoundKind kind) {
    const KindRow& row = RowOf(kind);
    const std::vector<plat::SoundDeviceCaps> list = plat::sound().devices(kind);
    bool result = true;
    for (size_t index = 0; index < list.size(); ++index) {
        const plat::SoundDeviceCaps& caps = list[index];
        if (row.query[0]) {
            char line[kAudioTextSize];
            std::snprintf(line, sizeof line, row.query, 0, static_cast<int>(index), caps.name.c_str());
            LogMessage(line, kAudioAllLevels);
        }
        AddHeading(row.heading);
        AddCommonLines(caps);
        switch (kind) {
        case plat::SoundKind::Mixer:
            AddInspectItemIdText(kAudioCategory, true, IDS_INV_DESTINATIONS, Format("%u", caps.destinations).c_str(), 0);
            break;
        case plat::SoundKind::WaveIn:
            AddInspectItemIds(kAudioCategory, true, IDS_INV_INPUT_FORMAT,
                              caps.channels == 2 ? IDS_INV_STEREO : IDS_INV_MONO, 0);
            AddFormatLines(caps.formats);
            break;
        case plat::SoundKind::WaveOut:
            // With no support bits at all, the three lines are left out instead of being shown as
            // not supported.
            if (caps.support) {
                AddInspectItemIds(kAudioCategory, true, IDS_INV_PITCH,
                                  caps.support & plat::kWaveSupportPitch ? IDS_INV_SUPPORTED : IDS_INV_NOT_SUPPORTED, 0);
                AddInspectItemIds(kAudioCategory, true, IDS_INV_RATE,
                                  caps.support & plat::kWaveSupportRate ? IDS_INV_SUPPORTED : IDS_INV_NOT_SUPPORTED, 0);
                AddInspectItemIds(kAudioCategory, true, IDS_INV_VOLUME,
                                  caps.support & plat::kWaveSupportLrVolume ? IDS_INV_SEPARATE_LR : IDS_INV_SUPPORTED, 0);
            }
            AddInspectItemIds(kAudioCategory, true, IDS_INV_OUTPUT_FORMAT,
                              caps.channels == 2 ? IDS_INV_STEREO : IDS_INV_MONO, 0);
            AddFormatLines(caps.formats);
            break;
        case plat::SoundKind::MidiOut: {
            uint32_t source = 0;
            switch (caps.technology) {
            case plat::kMidiPort: source = IDS_INV_MIDI_PORT; break;
            case plat::kMidiSynth:
            case plat::kMidiFmSynth: source = IDS_INV_FM_SYNTH; break;
            case plat::kMidiSquareSynth: source = IDS_INV_SQUARE_SYNTH; break;
            case plat::kMidiMapper: source = IDS_INV_MIDI_MAPPER; break;
            default: break;
            }
            // A technology the switch does not list leaves source at 0, and the line is omitted.
            if (source) AddInspectItemIds(kAudioCategory, true, IDS_INV_AUDIO_SOURCE, source, 0);
            AddInspectItemIds(kAudioCategory, true, IDS_INV_VOLUME,
                              caps.support & 0x2 ? IDS_INV_SEPARATE_LR : IDS_INV_SUPPORTED, 0);
            // A port passes messages on and makes no sound itself, so the voice and note counts
            // are left out for it.
            if (caps.technology != plat::kMidiPort) {
                AddInspectItemIdText(kAudioCategory, true, IDS_INV_VOICES, Format("%u", caps.voices).c_str(), 0);
                AddInspectItemIdText(kAudioCategory, true, IDS_INV_NOTES, Format("%u", caps.notes).c_str(), 0);
            }
            break;
        }
        default: break;
        }
        AddInspectBlankLines(kAudioCategory, false, 1);

        if (!IsDriverSelected(caps.name.c_str())) continue;
        if (kind == plat::SoundKind::MidiOut && caps.technology == plat::kMidiPort) continue;
        // The node is made for the first accepted device, so a group without one does not appear.
        // For wave inputs the flag may already be set by the outputs, and groupRecord_ then still
        // holds their node.
        if (!groupFlag_) {
            groupRecord_ = AddGroupRecord(row.group);
            groupFlag_ = 1;
        }
        const int32_t id = GetNextDeviceId();
        if (id < 0) continue;
        char title[kAudioTextSize], keyword[kAudioTextSize];
        LoadModuleString(row.title, title, sizeof title);
        LoadModuleString(row.keyword, keyword, sizeof keyword);
        auto* device =
            new AudioDevice(title, caps.name.c_str(), keyword, id, this, groupRecord_, state_, *row.tests, row.family);
        SetDevice(device, id);
        result = device->Identify();
    }
    return result;
}

bool AudioDiagnosticLibrary::IdentifyMPEG() {
    uint32_t mci = 0;
    // A machine without such a player is a normal case, so it returns true and does not make
    // Identify fail.
    if (plat::mci_open(plat::MciType::DigitalVideo, "", &mci) != 0) return true;
    std::string product;
    char name[kMpegNameSize];
    if (plat::mci_info_product(mci, &product) == 0) dlfw::copy_text(name, sizeof name, product.c_str());
    else LoadModuleString(IDS_MPEG_PLAYER, name, sizeof name);
    // The session serves to detect the player and read its name, so it is closed before the device
    // is created.
    plat::mci_close(mci);
    AddHeading(IDS_INV_HEAD_MPEG);
    AddInspectItemIdText(kAudioCategory, false, IDS_INV_PRODUCT_NAME, name, 0);
    groupRecord_ = AddGroupRecord(IDS_GROUP_MPEG);
    groupFlag_ = 1;
    const int32_t id = GetNextDeviceId();
    // A negative id fails this step, while IdentifyKind skips the device and goes on.
    if (id < 0) return false;
    char title[kAudioTextSize], keyword[kAudioTextSize];
    LoadModuleString(IDS_MPEG_PLAYER, title, sizeof title);
    LoadModuleString(IDS_KEY_MPEG_PLAYER, keyword, sizeof keyword);
    auto* device = new AudioDevice(title, name, keyword, id, this, groupRecord_, state_, kMpegTests, kFamilyMpeg);
    SetDevice(device, id);
    return device->Identify();
}

// MIDI inputs go into the inventory alone: no group node or device object is made for them.
void AudioDiagnosticLibrary::AddMidiInCapabilities() {
    for (const plat::SoundDeviceCaps& caps : plat::sound().devices(plat::SoundKind::MidiIn)) {
        AddHeading(IDS_INV_HEAD_MIDI_IN);
        AddCommonLines(caps);
        AddInspectBlankLines(kAudioCategory, false, 1);
    }
}

void AudioDiagnosticLibrary::AddAuxCapabilities() {
    const auto list = plat::sound().devices(plat::SoundKind::Aux);
    // Returning before the heading avoids an empty section. One heading serves all auxiliary
    // devices, where the other kinds write one for each device.
    if (list.empty()) return;
    AddHeading(IDS_INV_HEAD_AUX);
    for (const plat::SoundDeviceCaps& caps : list) {
        if (!caps.name.empty()) AddInspectItemIdText(kAudioCategory, false, IDS_INV_PRODUCT_NAME, caps.name.c_str(), 0);
        char company[kAudioTextSize];
        CompanyName(caps.manufacturer, company, sizeof company);
        AddInspectItemIdText(kAudioCategory, false, IDS_INV_COMPANY, company, 0);
        if (caps.technology == plat::kAuxInput)
            AddInspectItemIds(kAudioCategory, true, IDS_INV_AUDIO_SOURCE, IDS_INV_AUX_JACKS, 0);
        AddInspectItemIdText(kAudioCategory, true, IDS_INV_PRODUCT_ID, Format("%u", caps.product).c_str(), 0);
        char version[16];
        std::snprintf(version, sizeof version, "%d.%d", (caps.driver_version >> 8) & 0xFF, caps.driver_version & 0xFF);
        AddInspectItemIdText(kAudioCategory, true, IDS_INV_DRIVER_VERSION, version, 0);
        AddInspectItemIds(kAudioCategory, true, IDS_INV_VOLUME,
                          caps.support == 2 || caps.support == 3 ? IDS_INV_SEPARATE_LR : IDS_INV_SUPPORTED, 0);
        AddInspectBlankLines(kAudioCategory, false, 1);
    }
}
