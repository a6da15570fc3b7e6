/*
 * Reads the lines and controls that the platform sound layer reports for mixer 0, and turns them
 * into tables indexed by line kind: one of line ids, one of positions in the source list. The
 * constructor fills both by matching source names, then lets an ini file override some input
 * positions. Volume and mute calls go from kind to line id to control id, while source selection
 * goes from kind to position to a slot in a list control's values. Lines are queried afresh on
 * each call, so only ids and positions are kept. SelectRecordSourceByName bypasses the tables and
 * matches item names directly.
 */
#include "audio_mixer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/debug.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

// Marks an absent line id, control id or list type, so a failed lookup can be passed on and fail
// in the next lookup.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kListValues = 20;
constexpr size_t kRecordControls = 10;
constexpr size_t kListTexts = 25;
// Means that the settings file leaves a source index alone. An entry that spells out 99 therefore
// has the same effect as a missing key.
constexpr int kKeep = 99;

std::vector<plat::MixerLine> Lines(uint32_t mixer) {
    std::vector<plat::MixerLine> lines;
    // Clearing on failure drops anything partly filled in, so callers see an empty list and their
    // searches simply find nothing.
    if (plat::sound().mixer_lines(mixer, &lines) != plat::kMmOk) lines.clear();
    return lines;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
const plat::MixerLine* FindLine(const std::vector<plat::MixerLine>& lines, uint32_t id) {
    for (const plat::MixerLine& l : lines)
        if (l.id == id) return &l;
    return nullptr;
}

const plat::MixerLine* FindSource(const std::vector<plat::MixerLine>& lines, uint32_t destination, uint32_t n) {
    // Destinations carry a negative source number. The sign is tested before the cast, since -1
    // would otherwise become a huge unsigned index.
    for (const plat::MixerLine& l : lines)
        if (l.source >= 0 && l.destination == destination && static_cast<uint32_t>(l.source) == n) return &l;
    return nullptr;
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so bytes from 0x80 up must pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void Trace(const char* text) { plat::debug_output((std::string(text) + "\n").c_str()); }

// The recording destination of mixer 0, found by its component type.
const plat::MixerLine* RecordingDestination(const std::vector<plat::MixerLine>& lines) {
    for (const plat::MixerLine& l : lines)
        if (l.source < 0 && l.component == plat::kComponentDstWaveIn) return &l;
    return nullptr;
}

struct SettingsEntry {
    char driver[51] = {};
    uint32_t os = 0;
    int mic = kKeep, line = kKeep, cd = kKeep, aux = kKeep;
};

int ReadIndex(const char* section, const char* key) {
    char text[51] = {};
    ReadIniString(section, key, "", text, sizeof text, kMixerSettingsFile);
    // Missing or empty text gives kKeep, but text that does not start with a number gives 0 from
    // strtol, which counts as a real index.
    return text[0] ? static_cast<int>(std::strtol(text, nullptr, 10)) : kKeep;
}

}  // namespace

// Leaves valid_ at 0 when no mixer is found; the line tables then hold only their absent markers,
// and the list controls stay unset.
AudioMixer::AudioMixer() {
    std::fill(std::begin(lineIds_), std::end(lineIds_), kNone);
    std::fill(std::begin(sourceIndexes_), std::end(sourceIndexes_), kMixerNoSource);
    const plat::OsVersion v = plat::os_version();
    // These numbers must agree with kKinds in ApplySettingsFile, which compares them. Version 5.0
    // gives 4, and 4.0 gives 1 on platform 1 and 3 otherwise. A minor version not listed here
    // leaves 0.
    if (v.minor == 0) windowsKind_ = v.major == 5 ? 4 : v.platform_id == 1 ? 1 : 3;
    else if (v.minor == 1) windowsKind_ = 6;
    else if (v.minor == 10) windowsKind_ = 2;
    else if (v.minor == 90) windowsKind_ = 5;
    if (!IsMixerPresent()) return;

    handle_ = 0;
    outputLine_ = GetDestinationLineID(0);
    recordingLine_ = GetDestinationLineID(1);
    // If either destination is missing, both ids are replaced by fixed ones, even when the other
    // lookup succeeded.
    if (outputLine_ == kNone || recordingLine_ == kNone) {
        const bool nine = v.platform_id == 1;
        outputLine_ = nine ? 0xFFFF0000u : 0;
        recordingLine_ = nine ? 0xFFFF0001u : 1;
    }
    const std::vector<plat::MixerLine> lines = Lines(0);
    const plat::MixerLine* out = FindLine(lines, outputLine_);
    // Counts down, so when two sources match the same kind the lower index is written last and
    // wins. With 3 connections the order is 2, 1, 0. A gap in the numbering ends the scan and
    // leaves the lower sources unmapped.
    for (uint32_t n = out ? out->connections : 0; n-- > 0;) {
        const plat::MixerLine* s = FindSource(lines, out->destination, n);
        if (!s) break;
        ScanOutputSource(n, s->name, s->component, s->id);
    }
    outputListControl_ = FindListControl(outputLine_, &outputListType_);
    const plat::MixerLine* rec = FindLine(lines, recordingLine_);
    for (uint32_t n = rec ? rec->connections : 0; n-- > 0;) {
        const plat::MixerLine* s = FindSource(lines, rec->destination, n);
        if (!s) break;
        ScanInputSource(n, s->name, s->id);
    }
    // Must follow the input scan, which would otherwise overwrite the indexes taken from the file.
    ApplySettingsFile();
    inputListControl_ = FindListControl(recordingLine_, &inputListType_);
    valid_ = 1;
}

bool AudioMixer::IsMixerPresent() {
    const auto mixers = plat::sound().devices(plat::SoundKind::Mixer);
    if (mixers.empty()) return false;
    // Kept as a side effect of the check; a mixer that reports no destinations counts as absent.
    destinations_ = mixers[0].destinations;
    return destinations_ != 0;
}

// Files one playback source under the first kind whose word occurs in its upper-cased name. The
// order of the tests decides names with several words: "CD Line" is a line source, because LINE is
// tried before CD. A name that fits no kind is left out of the tables.
void AudioMixer::ScanOutputSource(uint32_t n, const std::string& name, uint32_t component, uint32_t id) {
    const std::string u = Upper(name);
    uint32_t kind;
    if (Has(u, "LINE")) kind = kLineLineOut;
    else if (Has(u, "WAVE") && !Has(u, "SYNTH")) kind = kLineWaveOut;
    else if (Has(u, "CD")) kind = kLineCdOut;
    else if (Has(u, "AUX")) kind = kLineAuxOut;
    else if (Has(u, "MIC")) kind = kLineMicOut;
    else if (Has(u, "MIDI") || Has(u, "SYNTH") || component == plat::kComponentSrcSynthesizer) kind = kLineMidiOut;
    else if (Has(u, "PC")) kind = kLinePcSpeakerOut;
    else if (Has(u, "VIDEO")) kind = kLineVideoOut;
    else return;
    lineIds_[kind] = id;
    sourceIndexes_[kind] = n;
}

// Compares the name as given, without Upper, so the words must appear in capitals. The three names
// refused below return at once instead of trying later kinds, which keeps them from taking the
// line or CD slot.
void AudioMixer::ScanInputSource(uint32_t n, const std::string& name, uint32_t id) {
    uint32_t kind;
    if (Has(name, "LINE")) {
        if (name == "PHONE LINE") return;
        kind = kLineLineIn;
    } else if (Has(name, "CD")) {
        if (name == "Dock CD" || name == "CD Digital") return;
        kind = kLineCdIn;
    } else if (Has(name, "MIC")) kind = kLineMicIn;
    else if (Has(name, "WAVE")) kind = kLineWaveIn;
    else if (Has(name, "AUX")) kind = kLineAuxIn;
    else if (Has(name, "MIDI") || Has(name, "SYNTH")) kind = kLineMidiIn;
    else if (Has(name, "VIDEO")) kind = kLineVideoIn;
    else return;
    lineIds_[kind] = id;
    sourceIndexes_[kind] = n;
}

// Overrides input source indexes for known sound hardware. Sections run from "Audio 0" to "Audio
// 24", and the first one that fits both the system and the mixer name is applied. Line ids found
// by the scan are not touched.
void AudioMixer::ApplySettingsFile() {
    std::vector<SettingsEntry> entries;
    for (int i = 0; i < kMixerSettingsEntries; ++i) {
        char section[16];
        std::snprintf(section, sizeof section, "Audio %d", i);
        SettingsEntry e;
        ReadIniString(section, "Driver", "", e.driver, sizeof e.driver, kMixerSettingsFile);
        // The first section without a driver ends the list, so sections must be numbered without
        // gaps.
        if (!e.driver[0]) break;
        char os[51] = {};
        ReadIniString(section, "OS", "", os, sizeof os, kMixerSettingsFile);
        static const std::pair<const char*, uint32_t> kKinds[] = {{"WIN_ME", 5}, {"WIN_2K", 4}, {"WIN_98", 2},
                                                                  {"WIN_95", 1}, {"WIN_XP", 6}, {"WIN_NT", 3}};
        for (const auto& [text, kind] : kKinds)
            if (std::strstr(os, text)) {
                e.os = kind;
                break;
            }
        e.cd = ReadIndex(section, "CD");
        e.mic = ReadIndex(section, "Mic");
        e.line = ReadIndex(section, "Line");
        e.aux = ReadIndex(section, "Aux");
        entries.push_back(e);
    }
    char product[32] = {};
    // The buffer must hold 32 bytes, the size GetMixerName writes to.
    GetMixerName(product, 0);
    for (const SettingsEntry& e : entries) {
        // The driver text needs only to occur somewhere in the product name, with matching case. A
        // short text listed early can therefore hide a more exact one further down.
        if (e.os != windowsKind_ || !std::strstr(product, e.driver)) continue;
        // For example, CD=3 makes SelectInputSource for kLineCdIn address item 3 of the recording
        // list, whatever the scan had found.
        if (e.cd != kKeep) sourceIndexes_[kLineCdIn] = static_cast<uint32_t>(e.cd);
        if (e.aux != kKeep) sourceIndexes_[kLineAuxIn] = static_cast<uint32_t>(e.aux);
        if (e.line != kKeep) sourceIndexes_[kLineLineIn] = static_cast<uint32_t>(e.line);
        if (e.mic != kKeep) sourceIndexes_[kLineMicIn] = static_cast<uint32_t>(e.mic);
        break;
    }
}

// Prefers a mux, where one source is chosen at a time, to a mixer list. The type found is stored
// with the id because SetListItem needs it to decide whether the other items must be cleared.
uint32_t AudioMixer::FindListControl(uint32_t lineId, uint32_t* type) const {
    uint32_t id = kNone;
    if (GetControlID(lineId, plat::kMixerMux, &id) == plat::kMmOk && id != kNone) {
        *type = plat::kMixerMux;
        return id;
    }
    if (GetControlID(lineId, plat::kMixerMixer, &id) == plat::kMmOk && id != kNone) {
        *type = plat::kMixerMixer;
        return id;
    }
    *type = kNone;
    return kNone;
}

uint32_t AudioMixer::GetLineID(uint32_t kind) const {
    if (kind == kLineRecording) return recordingLine_;
    // Kinds past the last enumerator fall back to the output line, which also keeps the index
    // below within the 17 entries.
    if (kind == kLineOutput || kind > kLineVideoOut) return outputLine_;
    return lineIds_[kind];
}

uint32_t AudioMixer::GetOutputSourceIndex(uint32_t kind) const {
    switch (kind) {
    case kLineWaveOut: case kLineMidiOut: case kLineCdOut: case kLinePcSpeakerOut:
    case kLineLineOut: case kLineMicOut: case kLineAuxOut: case kLineVideoOut: return sourceIndexes_[kind];
    default: return kMixerNoSource;
    }
}

uint32_t AudioMixer::GetInputSourceIndex(uint32_t kind) const {
    switch (kind) {
    // Recording has no slot of its own as a source, so it shares the wave input's.
    case kLineRecording: case kLineWaveIn: return sourceIndexes_[kLineWaveIn];
    case kLineMidiIn: case kLineCdIn: case kLineLineIn: case kLineMicIn: case kLineAuxIn: case kLineVideoIn:
        return sourceIndexes_[kind];
    default: return kMixerNoSource;
    }
}

uint32_t AudioMixer::GetConnectionCount(uint32_t lineId) const {
    const auto lines = Lines(handle_);
    const plat::MixerLine* l = FindLine(lines, lineId);
    return l ? l->connections : 0;
}

uint32_t AudioMixer::GetDestinationLineID(uint32_t n) const {
    for (const plat::MixerLine& l : Lines(handle_))
        if (l.source < 0 && l.destination == n) return l.id;
    return kNone;
}

uint32_t AudioMixer::GetControlID(uint32_t lineId, uint32_t controlType, uint32_t* id) const {
    *id = kNone;
    std::vector<plat::MixerLine> lines;
    const uint32_t r = plat::sound().mixer_lines(handle_, &lines);
    if (r != plat::kMmOk) return r;
    const plat::MixerLine* l = FindLine(lines, lineId);
    if (!l) return plat::kMixerInvalidLine;
    // When a line has several controls of one type, the first is taken.
    for (const plat::MixerControl& c : l->controls)
        if (c.type == controlType) {
            *id = c.id;
            return plat::kMmOk;
        }
    return plat::kMixerInvalidControl;
}

uint32_t AudioMixer::GetVolumeControlID(uint32_t lineId) const {
    uint32_t id = kNone;
    GetControlID(lineId, plat::kMixerVolume, &id);
    return id;
}

uint32_t AudioMixer::GetMuteControlID(uint32_t lineId) const {
    uint32_t id = kNone;
    GetControlID(lineId, plat::kMixerMute, &id);
    return id;
}

uint32_t AudioMixer::GetVolume(uint32_t kind, uint32_t* value) const {
    std::vector<int32_t> v;
    const uint32_t r = plat::sound().mixer_get(handle_, GetVolumeControlID(GetLineID(kind)), &v);
    if (r != plat::kMmOk) return r;
    const uint32_t left = v.empty() ? 0 : static_cast<uint32_t>(v[0]) & 0xFFFF;
    // A one-channel control reports its level in both halves: a single value 0x4000 gives
    // 0x40004000, while 0x4000 and 0x8000 give 0x80004000. On failure the caller's value is left
    // untouched.
    const uint32_t right = v.size() > 1 ? static_cast<uint32_t>(v[1]) & 0xFFFF : left;
    *value = right << 16 | left;
    return r;
}

// Writes the level to the kind's own control, then to the volume control of each recording source
// on mixer 0, whatever the kind. The code returned is that of the first write once the sources
// have been walked; the two early exits return 0, and trouble with a single source is only traced.
uint32_t AudioMixer::SetVolume(uint32_t kind, uint32_t value) const {
    // For 0xC0008000, high is 0xC000 and goes to channel 0, and low is 0x8000 and goes to channel
    // 1.
    const int32_t high = static_cast<int32_t>(value >> 16), low = static_cast<int32_t>(value & 0xFFFF);
    plat::SoundBackend& s = plat::sound();
    const uint32_t result = s.mixer_set(handle_, GetVolumeControlID(GetLineID(kind)), {high, low});

    std::vector<plat::MixerLine> lines;
    if (s.mixer_lines(0, &lines) != plat::kMmOk) {
        Trace("Unable to open mixer");
        return 0;
    }
    const plat::MixerLine* rec = RecordingDestination(lines);
    if (!rec) {
        Trace("Unable to get info for line-in");
        return 0;
    }
    for (uint32_t n = 0; n < rec->connections; ++n) {
        const plat::MixerLine* src = FindSource(lines, rec->destination, n);
        if (!src) continue;
        uint32_t control = kNone;
        for (const plat::MixerControl& c : src->controls)
            if (c.type == plat::kMixerVolume) control = c.id;
        if (control == kNone) {
            Trace("Unable to set the line-in volume level");
            continue;
        }
        std::vector<int32_t> v;
        // The present values are read first so that the write has the control's own number of
        // values and any beyond the second keep their level.
        if (s.mixer_get(0, control, &v) != plat::kMmOk || v.empty()) {
            Trace("Unable to get the volume level of line-in");
            continue;
        }
        v[0] = high;
        if (src->channels > 1 && v.size() > 1) v[1] = low;
        if (s.mixer_set(0, control, v) != plat::kMmOk) Trace("Unable to set the volume of the line-in");
    }
    return result;
}

uint32_t AudioMixer::SetMute(uint32_t kind, uint32_t on) const {
    // Only the low byte counts, so 0x100 would be written as 0.
    return plat::sound().mixer_set(handle_, GetMuteControlID(GetLineID(kind)), {static_cast<int32_t>(on & 0xFF)});
}

uint32_t AudioMixer::SetListItem(uint32_t controlId, uint32_t itemCount, uint32_t index, uint32_t controlType,
                                 uint32_t on) const {
    (void)itemCount;
    // Index 255 is the marker the index getters return for a kind that has no source, so it is
    // answered before the control is read.
    if (index == kMixerNoSource) return kMixerNotASource;
    plat::SoundBackend& s = plat::sound();
    std::vector<int32_t> values;
    uint32_t result = s.mixer_get(handle_, controlId, &values);
    // Items past the list (or past the 20 the list holds) are not there to set.
    if (result != plat::kMmOk || index >= values.size() || index >= kListValues) return result | plat::kMmInvalidParam;
    // A mux holds one choice, so the old one is dropped first: {1,0,0} with index 2 becomes
    // {0,0,1}. For a mixer list the same call gives {1,0,1}. Switching an item off leaves the
    // others as they were.
    if (controlType == plat::kMixerMux && on == 1) std::fill(values.begin(), values.end(), 0);
    values[index] = static_cast<int32_t>(on & 0xFF);
    return result | s.mixer_set(handle_, controlId, values);
}

uint32_t AudioMixer::SelectOutputSource(uint32_t kind, uint32_t on) const {
    return SetListItem(outputListControl_, GetConnectionCount(outputLine_), GetOutputSourceIndex(kind),
                       outputListType_, on);
}

uint32_t AudioMixer::SelectInputSource(uint32_t kind, uint32_t on) const {
    // Passing the mixer type means SetListItem never clears the other items here; SelectInputItem
    // passes the type that was actually found.
    return SetListItem(inputListControl_, GetConnectionCount(recordingLine_), GetInputSourceIndex(kind),
                       plat::kMixerMixer, on);
}

uint32_t AudioMixer::SelectInputItem(uint32_t index, uint32_t on) const {
    return SetListItem(inputListControl_, GetConnectionCount(recordingLine_), index, inputListType_, on);
}

// Selects recording items by a fragment of their name, independent of the source tables. It
// returns 0 on each path, so success or failure shows only in the debug trace.
uint32_t AudioMixer::SelectRecordSourceByName(uint32_t kind, uint32_t value) const {
    static const char kLineFull[] = "\x83\x89\x83\x43\x83\x93";
    static const char kLineHalf[] = "\xD7\xB2\xDD";
    static const char kMicFull[] = "\x83\x7D\x83\x43\x83\x4E";
    static const char kMicHalf[] = "\xCF\xB2\xB8";
    const char* fragments[3];
    switch (kind) {
    // A kind with a single fragment repeats it in all three slots, so the matching below needs no
    // count.
    case kLineRecording: case kLineWaveIn: fragments[0] = fragments[1] = fragments[2] = "Wav"; break;
    case kLineCdIn: fragments[0] = fragments[1] = fragments[2] = "CD"; break;
    case kLineLineIn: fragments[0] = "Lin", fragments[1] = kLineFull, fragments[2] = kLineHalf; break;
    case kLineMicIn: fragments[0] = "Mic", fragments[1] = kMicFull, fragments[2] = kMicHalf; break;
    default: fragments[0] = fragments[1] = fragments[2] = "Aux"; break;
    }
    plat::SoundBackend& s = plat::sound();
    std::vector<plat::MixerLine> lines;
    if (s.mixer_lines(0, &lines) != plat::kMmOk) {
        Trace("Unable to open mixer");
        return 0;
    }
    const plat::MixerLine* rec = RecordingDestination(lines);
    if (!rec) {
        Trace("Unable to get info for line-in");
        return 0;
    }
    uint32_t volume = kNone;
    // The answer only picks the text to trace; the selection goes on either way.
    const uint32_t asked = GetControlID(rec->id, plat::kMixerVolume, &volume);
    switch (asked) {
    case 2: case 5: case 6: case 10: case 11: case 1024: case 1025: Trace("Unable to set the line-in volume level"); break;
    default: Trace("OK!"); break;
    }
    const plat::MixerControl* list = nullptr;
    // Takes the first control whose type lies above the bound, looking at no more than the first
    // ten.
    for (size_t i = 0; i < rec->controls.size() && i < kRecordControls; ++i)
        if (rec->controls[i].type > 0x6FFFFFFFu) {
            list = &rec->controls[i];
            break;
        }
    if (!list) {
        Trace("Unable to select line-in as a record source");
        return 0;
    }
    const bool single = list->type == plat::kMixerMux || list->type == plat::kMixerSingleSelect;
    // A uniform control holds one value per item for all channels together; otherwise each item
    // has one value per channel.
    const size_t channels = list->uniform ? 1 : rec->channels;
    const size_t items = list->items;
    std::vector<int32_t> values;
    if (s.mixer_get(0, list->id, &values) != plat::kMmOk) {
        Trace("Unable to get value for line-in");
        return 0;
    }
    // Bounded by the names really present as well as by the item count. Items beyond it keep the
    // values just read.
    const size_t count = std::min({items, list->item_names.size(), kListTexts});
    for (size_t k = 0; k < count; ++k) {
        const std::string& name = list->item_names[k];
        const bool match = std::any_of(std::begin(fragments), std::end(fragments),
                                       [&name](const char* f) { return name.find(f) != std::string::npos; });
        // Values are stored item by item: with 2 channels, item 3 occupies slots 6 and 7. The size
        // test guards against a control that returned fewer values than items times channels.
        for (size_t c = 0; c < channels && k * channels + c < values.size(); ++c) {
            if (match) values[k * channels + c] = static_cast<int8_t>(value & 0xFF);
            else if (single) values[k * channels + c] = 0;
        }
    }
    if (s.mixer_set(0, list->id, values) != plat::kMmOk) Trace("Unable to set new value for line-in");
    return 0;
}

uint32_t AudioMixer::SetRecordSource(uint32_t kind, uint32_t volume) const {
    // The source is chosen before its level is set; the result is dropped because it is 0 in any
    // case.
    SelectRecordSourceByName(kind, 1);
    return SetVolume(kind, volume);
}

uint32_t AudioMixer::GetMixerName(char* buffer, uint32_t mixerId) {
    const auto mixers = plat::sound().devices(plat::SoundKind::Mixer);
    if (mixerId >= mixers.size()) {
        // An empty name matches no driver text in ApplySettingsFile, so a bad id leaves the
        // scanned indexes in place.
        buffer[0] = '\0';
        return plat::kMmBadDeviceId;
    }
    std::snprintf(buffer, 32, "%s", mixers[mixerId].name.c_str());
    return plat::kMmOk;
}
