#include "audio_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio_devices.h"
#include "audio_ids.h"
#include "audio_mixer.h"
#include "dl_text.h"
#include "platform/devices.h"
#include "platform/mci.h"
#include "platform/modules.h"
#include "zvx_eng.h"

namespace {

constexpr const char* kDriverDevice = "\\\\.\\vn_audio.VXD";
constexpr const char* kDriverFile = "vn_audio.vxd";
constexpr uint32_t kDriverVersionCode = 0x8001;
constexpr uint32_t kDriverVersion = 201;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kDeleteOnClose = 0x04000000u;
constexpr uint32_t kWorkingDirectorySize = 300;
constexpr uint32_t kDriverTextSize = 80;
constexpr uint32_t kMpegNameSize = 80;

plat::Handle g_driver = plat::kInvalidHandle;
plat::Instance g_driverModule = 0;

// Names a driver must contain to be tested on a factory station.
const char* const kSelectedDrivers[] = {
    "SB Live! Wave Device", "Sound System", "Sound Blaster", "Synthesis", "SoundMAX", "WDM", "CS",
    "SB16 Wave", "Creative OPL3", "Maestro", "Yamaha", "ESS ", "Wave Out", "XpressAudio", "Wave In",
    "Music Synth", "MagicMedia", "NeoMagic", "Sonic Impact", "SB AudioPCI", "Monster Sound", "SW Synth",
    "DS-XG", "C-Media", "ESFM", "Intel", "NVIDIA", "SB PCI512", "Emu10Kx", "SB Audigy", "VIA Audio", "Conexant",
};

struct KindRow {
    plat::SoundKind kind;
    uint32_t group, title, keyword, heading;
    uint16_t family;
    const char* query;  // log line of the capability query ("" none)
};
const KindRow kKinds[] = {
    {plat::SoundKind::Mixer, IDS_GROUP_CONTROL, IDS_MIXER, IDS_KEY_MIXER, IDS_INV_HEAD_MIXER, kFamilyMixer, ""},
    {plat::SoundKind::WaveOut, IDS_GROUP_WAVE, IDS_WAVE_PLAYER, IDS_KEY_WAVE_PLAYER, IDS_INV_HEAD_WAVE_OUT,
     kFamilyWaveOut, "Query=%d WAVEOUT %d = %s"},
    {plat::SoundKind::WaveIn, IDS_GROUP_WAVE, IDS_WAVE_RECORDER, IDS_KEY_WAVE_RECORDER, IDS_INV_HEAD_WAVE_IN,
     kFamilyWaveIn, "Query =%d WAVEIN %d = %s"},
    {plat::SoundKind::MidiOut, IDS_GROUP_MIDI, IDS_MIDI_SYNTH, IDS_KEY_MIDI_SYNTH, IDS_INV_HEAD_MIDI_OUT,
     kFamilyMidiOut, "Query = %d MIDI %d = %s"},
};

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

plat::Handle AudioDriverHandle() { return g_driver; }

AudioDiagnosticLibrary::AudioDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kAudioParameterAreaUnits) {}

bool AudioDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    if (!GetTestingInterface() || GetWindowsVersion() != 1) {
        g_driver = plat::kInvalidHandle;
        return base;
    }
    g_driver = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // The 9x family loads a virtual device at its first open: the file
    // beside the module, by its full path, never one found elsewhere.
    const std::string self = plat::module_path(GetInstance());
    if (g_driver == plat::kInvalidHandle && plat::last_error() == plat::kErrFileNotFound &&
        self.find('/') != std::string::npos) {
        const std::string file = self.substr(0, self.rfind('/') + 1) + kDriverFile;
        g_driverModule = plat::module_load(file.c_str());
        if (g_driverModule) g_driver = plat::device_open(kDriverDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    }
    if (g_driver == plat::kInvalidHandle) {
        LogStringResource(IDS_LOG_NO_DRIVER, kAudioAllLevels);
        if (g_driverModule) plat::module_free(g_driverModule);
        g_driverModule = 0;
        return false;
    }
    uint32_t version = 0, returned = 0;
    if (!plat::device_control(g_driver, kDriverVersionCode, nullptr, 0, &version, sizeof version, &returned)) {
        LogStringResource(IDS_LOG_DRIVER_CALL, kAudioAllLevels);
        return false;
    }
    if (version != kDriverVersion) {
        LogStringResource(IDS_LOG_DRIVER_VERSION, kAudioAllLevels);
        return false;
    }
    return base;
}

bool AudioDiagnosticLibrary::Uninitialize() {
    if (g_driver != plat::kInvalidHandle) plat::device_close(g_driver);
    g_driver = plat::kInvalidHandle;
    if (g_driverModule) plat::module_free(g_driverModule);
    g_driverModule = 0;
    return DiagnosticLibrary::Uninitialize();
}

bool AudioDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    result = LockTestParameterArea() && result;
    if (!result) return false;
    SaveMixerControllerItems();
    groupFlag_ = 0;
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
        std::snprintf(section, sizeof section, "%s%d", "Audio", static_cast<int>(n + 1));
        AudioMixer::GetMixerName(name, static_cast<uint32_t>(n));
        SaveCfgVerificationItemEx(section, "Controller", name);
    }
}

int32_t AudioDiagnosticLibrary::AddGroupRecord(uint32_t titleId) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kAudioCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = static_cast<int32_t>(AddModuleMessage(titleId, nullptr));
    record.Parent = -1;
    return AddTestItemEx(sizeof record, record);
}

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
        const uint32_t position = manufacturer <= 121 ? manufacturer - 1u : manufacturer - 125u + 121u;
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
    std::snprintf(version, sizeof version, "%d.%d", (caps.driver_version >> 8) & 0xFF, caps.driver_version & 0xFF);
    AddInspectItemIdText(kAudioCategory, true, IDS_INV_DRIVER_VERSION, version, 0);
}

void AudioDiagnosticLibrary::AddFormatLines(uint32_t formats) {
    bool first = true;
    for (uint32_t bit = 0; bit < 12; ++bit) {
        if (!(formats & (1u << bit))) continue;
        char value[kAudioTextSize];
        LoadModuleString(IDS_FORMAT_FIRST + bit, value, sizeof value);
        if (first) AddInspectItemIdText(kAudioCategory, true, IDS_INV_FORMATS, value, 0);
        else AddInspectItemTexts(kAudioCategory, true, "", value, 0);
        first = false;
    }
}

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
            if (source) AddInspectItemIds(kAudioCategory, true, IDS_INV_AUDIO_SOURCE, source, 0);
            AddInspectItemIds(kAudioCategory, true, IDS_INV_VOLUME,
                              caps.support & 0x2 ? IDS_INV_SEPARATE_LR : IDS_INV_SUPPORTED, 0);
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
        if (!groupFlag_) {
            groupRecord_ = AddGroupRecord(row.group);
            groupFlag_ = 1;
        }
        const int32_t id = GetNextDeviceId();
        if (id < 0) continue;
        char title[kAudioTextSize], keyword[kAudioTextSize];
        LoadModuleString(row.title, title, sizeof title);
        LoadModuleString(row.keyword, keyword, sizeof keyword);
        AudioDevice* device = MakeAudioDevice(kind, title, caps.name.c_str(), keyword, id, this, groupRecord_);
        if (!device) continue;
        SetDevice(device, id);
        device->SetErrorFamily(row.family);
        result = device->Identify();
    }
    return result;
}

bool AudioDiagnosticLibrary::IdentifyMPEG() {
    uint32_t mci = 0;
    if (plat::mci_open(plat::MciType::DigitalVideo, "", &mci) != 0) return true;
    std::string product;
    char name[kMpegNameSize];
    if (plat::mci_info_product(mci, &product) == 0) dlfw::copy_text(name, sizeof name, product.c_str());
    else LoadModuleString(IDS_MPEG_PLAYER, name, sizeof name);
    plat::mci_close(mci);
    AddHeading(IDS_INV_HEAD_MPEG);
    AddInspectItemIdText(kAudioCategory, false, IDS_INV_PRODUCT_NAME, name, 0);
    groupRecord_ = AddGroupRecord(IDS_GROUP_MPEG);
    groupFlag_ = 1;
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    char title[kAudioTextSize], keyword[kAudioTextSize];
    LoadModuleString(IDS_MPEG_PLAYER, title, sizeof title);
    LoadModuleString(IDS_KEY_MPEG_PLAYER, keyword, sizeof keyword);
    auto* device = new MPEGOutputDevice(title, name, keyword, id, this, groupRecord_);
    if (!device) return false;
    SetDevice(device, id);
    device->SetErrorFamily(kFamilyMpeg);
    return device->Identify();
}

void AudioDiagnosticLibrary::AddMidiInCapabilities() {
    for (const plat::SoundDeviceCaps& caps : plat::sound().devices(plat::SoundKind::MidiIn)) {
        AddHeading(IDS_INV_HEAD_MIDI_IN);
        AddCommonLines(caps);
        AddInspectBlankLines(kAudioCategory, false, 1);
    }
}

void AudioDiagnosticLibrary::AddAuxCapabilities() {
    const auto list = plat::sound().devices(plat::SoundKind::Aux);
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
