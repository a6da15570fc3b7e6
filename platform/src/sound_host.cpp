// The host's sound back end over ALSA. Every card is one mixer; each of
// its PCM playback and capture devices one wave output or input (opened as
// "plughw:C,D", so ALSA converts the asked format); each raw MIDI device a
// MIDI hardware port. The mixer's simple elements become lines: "Master"
// the output destination, the other playback elements its sources ("PCM"
// named "Wave"), "Capture" the recording destination with the capture
// source list (the card's enumerated capture source, else its capture
// switches) and one source line per item.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "platform/debug.h"
#include "platform/sound.h"

namespace plat {

namespace {

// Top of the volume scale callers see; each element's own range is mapped onto 0 to 65535.
constexpr long kFull = 0xFFFF;

// Takes over ALSA's error messages, which would otherwise go to stderr. Text beyond 255 characters
// is cut, and the error string is added only when err is nonzero.
void quiet_alsa(const char* file, int line, const char* function, int err, const char* format, ...) {
    (void)file, (void)line;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debug_output((std::string("sound: ") + (function ? function : "") + ": " + text +
                  (err ? std::string(" (") + snd_strerror(err) + ")" : "") + "\n")
                     .c_str());
}

// One entry of the flat wave device list. Its position in that list is the wave device number;
// card and device are ALSA's own numbers.
struct PcmRef {
    int card = 0, device = 0;
    std::string name;
};

// The vectors hold ALSA device numbers, which need not be consecutive. A PCM device that works
// both ways is in both playback and capture.
struct Card {
    int index = 0;
    std::string name;
    std::vector<int> playback, capture, rawmidi;
};

// Walks the cards afresh at each call, so the numbering follows the cards present at that moment.
// A card whose control interface does not open is left out and the walk goes on.
std::vector<Card> list_cards() {
    std::vector<Card> out;
    int index = -1;
    // ALSA takes -1 to mean "before the first card" and sets the index back to -1 after the last,
    // which ends the loop.
    while (snd_card_next(&index) == 0 && index >= 0) {
        Card c;
        c.index = index;
        snd_ctl_t* ctl = nullptr;
        const std::string hw = "hw:" + std::to_string(index);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) == 0) c.name = snd_ctl_card_info_get_name(info);
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
            for (snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
                snd_pcm_info_t* pcm;
                snd_pcm_info_alloca(&pcm);
                snd_pcm_info_set_device(pcm, static_cast<unsigned>(dev));
                snd_pcm_info_set_subdevice(pcm, 0);
                snd_pcm_info_set_stream(pcm, stream);
                // The query fails for a direction the device lacks, and that is how the two lists
                // are told apart.
                if (snd_ctl_pcm_info(ctl, pcm) == 0)
                    (stream == SND_PCM_STREAM_PLAYBACK ? c.playback : c.capture).push_back(dev);
            }
        }
        // Back to -1, so that the raw MIDI walk begins at its first device.
        dev = -1;
        while (snd_ctl_rawmidi_next_device(ctl, &dev) == 0 && dev >= 0) c.rawmidi.push_back(dev);
        snd_ctl_close(ctl);
        out.push_back(c);
    }
    return out;
}

// Numbers the wave devices by laying the cards end to end: if card 0 has devices 0 and 3 and card
// 1 has device 0, wave device 2 is card 1, device 0.
std::vector<PcmRef> pcm_list(bool capture) {
    std::vector<PcmRef> out;
    for (const Card& c : list_cards()) {
        std::vector<int> devices = capture ? c.capture : c.playback;
        // The kernel's loop-back card captures on one device what the other
        // plays: its inputs are listed the other way round, so that wave
        // input n hears wave output n.
        if (capture && c.name == "Loopback") std::reverse(devices.begin(), devices.end());
        for (int d : devices) out.push_back({c.index, d, c.name});
    }
    return out;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// One control of the mixer map and the element behind it.
struct ControlRef {
    // The kind decides which fields matter. A SwitchList leaves element empty and names one
    // element per item; a SourceEnum names its element and holds the labels of its choices in
    // items.
    enum Kind { PlayVolume, PlaySwitch, CaptureVolume, CaptureSwitch, SourceEnum, SwitchList } kind;
    std::string element;
    std::vector<std::string> items;  // SwitchList: the element of each item
    bool exclusive = false;          // SwitchList: one item at a time
};

// Opens one card's mixer and, while being constructed, maps its simple elements to lines and
// numbered controls. get and set turn a control id back into an element name through refs_.
// HostSound builds a new object for each call, so an id from one call fits the next only while the
// card presents the same elements in the same order.
class HostMixer {
public:
    explicit HostMixer(int card) {
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            return;
        }
        const std::string hw = "hw:" + std::to_string(card);
        // Attach, register and load must run in this order, since build walks elements that exist
        // only after the load. A failure closes the mixer and leaves the null pointer that ok()
        // tests.
        if (snd_mixer_attach(mixer_, hw.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0) {
            snd_mixer_close(mixer_);
            mixer_ = nullptr;
            return;
        }
        build();
    }
    ~HostMixer() {
        if (mixer_) snd_mixer_close(mixer_);
    }
    HostMixer(const HostMixer&) = delete;
    HostMixer& operator=(const HostMixer&) = delete;

    bool ok() const { return mixer_ != nullptr; }
    const std::vector<MixerLine>& lines() const { return lines_; }

    // Returns one 0 or 1 per item for a list, a left and right pair for a volume, and a single
    // value for a mute.
    uint32_t get(uint32_t id, std::vector<int32_t>* values) {
        const ControlRef* r = ref(id);
        if (!r) return kMixerInvalidControl;
        values->clear();
        if (r->kind == ControlRef::SwitchList) {
            for (const std::string& e : r->items) {
                // An element that is no longer there reads as off, so the values keep the same
                // positions as the items.
                int on = 0;
                if (snd_mixer_elem_t* el = find(e)) snd_mixer_selem_get_capture_switch(el, SND_MIXER_SCHN_FRONT_LEFT, &on);
                values->push_back(on != 0);
            }
            return kMmOk;
        }
        snd_mixer_elem_t* el = find(r->element);
        if (!el) return kMixerInvalidControl;
        if (r->kind == ControlRef::SourceEnum) {
            unsigned item = 0;
            snd_mixer_selem_get_enum_item(el, SND_MIXER_SCHN_FRONT_LEFT, &item);
            // The chosen item becomes a list with a single 1: item 2 of four reads as 0, 0, 1, 0.
            for (size_t i = 0; i < r->items.size(); ++i) values->push_back(i == item);
            return kMmOk;
        }
        // Only the volume kinds go round twice; the switch kinds return after the front left
        // channel.
        for (auto ch : {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT}) {
            long v = 0, lo = 0, hi = 0;
            int on = 0;
            switch (r->kind) {
            case ControlRef::PlayVolume:
                snd_mixer_selem_get_playback_volume_range(el, &lo, &hi);
                // If this channel cannot be read the mono value is used, so a volume still yields
                // two values.
                if (snd_mixer_selem_get_playback_volume(el, ch, &v) < 0) snd_mixer_selem_get_playback_volume(el, SND_MIXER_SCHN_MONO, &v);
                values->push_back(scale_in(v, lo, hi));
                break;
            case ControlRef::CaptureVolume:
                snd_mixer_selem_get_capture_volume_range(el, &lo, &hi);
                if (snd_mixer_selem_get_capture_volume(el, ch, &v) < 0) snd_mixer_selem_get_capture_volume(el, SND_MIXER_SCHN_MONO, &v);
                values->push_back(scale_in(v, lo, hi));
                break;
            case ControlRef::PlaySwitch:
                snd_mixer_selem_get_playback_switch(el, ch, &on);
                values->push_back(!on);  // a mute is a switch turned off
                return kMmOk;
            case ControlRef::CaptureSwitch:
                snd_mixer_selem_get_capture_switch(el, ch, &on);
                values->push_back(!on);
                return kMmOk;
            default: break;
            }
        }
        return kMmOk;
    }

    // Takes values in the shape get returns them. Lists must match the item count exactly; a
    // volume also accepts one value for both sides, and a mute looks only at the first.
    uint32_t set(uint32_t id, const std::vector<int32_t>& values) {
        const ControlRef* r = ref(id);
        if (!r) return kMixerInvalidControl;
        if (values.empty()) return kMmInvalidParam;
        if (r->kind == ControlRef::SwitchList) {
            if (values.size() != r->items.size()) return kMmInvalidParam;
            // An exclusive group turns the others off by itself.
            if (r->exclusive) {
                // The first nonzero value picks the item, so 0, 1, 1 selects the second one. A
                // list with none set is refused.
                const auto it = std::find_if(values.begin(), values.end(), [](int32_t v) { return v != 0; });
                if (it == values.end()) return kMixerInvalidValue;
                snd_mixer_elem_t* el = find(r->items[static_cast<size_t>(it - values.begin())]);
                return el && snd_mixer_selem_set_capture_switch_all(el, 1) >= 0 ? kMmOk : kMmError;
            }
            for (size_t i = 0; i < r->items.size(); ++i)
                if (snd_mixer_elem_t* el = find(r->items[i])) snd_mixer_selem_set_capture_switch_all(el, values[i] != 0);
            return kMmOk;
        }
        snd_mixer_elem_t* el = find(r->element);
        if (!el) return kMixerInvalidControl;
        // Results of several calls are ORed together. A negative code keeps its sign bit, so err
        // ends below zero if one of them failed.
        int err = 0;
        switch (r->kind) {
        case ControlRef::SourceEnum: {
            if (values.size() != r->items.size()) return kMmInvalidParam;
            const auto it = std::find_if(values.begin(), values.end(), [](int32_t v) { return v != 0; });
            if (it == values.end()) return kMixerInvalidValue;
            const auto item = static_cast<unsigned>(it - values.begin());
            // Sets the choice on each capture channel the element has. Channel 0 is tried
            // regardless, so an element that reports no capture channels is still set.
            for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
                if (snd_mixer_selem_has_capture_channel(el, static_cast<snd_mixer_selem_channel_id_t>(ch)) ||
                    ch == 0)
                    err |= snd_mixer_selem_set_enum_item(el, static_cast<snd_mixer_selem_channel_id_t>(ch), item);
            break;
        }
        case ControlRef::PlayVolume:
        case ControlRef::CaptureVolume: {
            long lo = 0, hi = 0;
            const bool play = r->kind == ControlRef::PlayVolume;
            play ? snd_mixer_selem_get_playback_volume_range(el, &lo, &hi)
                 : snd_mixer_selem_get_capture_volume_range(el, &lo, &hi);
            for (int c = 0; c < 2; ++c) {
                // With a single value the index for the right side is held at 0, so both sides get
                // the same volume.
                const int32_t v = values[std::min<size_t>(static_cast<size_t>(c), values.size() - 1)];
                if (v < 0 || v > kFull) return kMixerInvalidValue;
                // Scales to the element's range and rounds to the nearest step: for a range of 0
                // to 87, 32768 gives (2850816 + 32767) / 65535 = 44.
                const long raw = lo + (static_cast<long>(v) * (hi - lo) + kFull / 2) / kFull;
                const auto ch = c == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
                const bool mono = play ? snd_mixer_selem_is_playback_mono(el) : snd_mixer_selem_is_capture_mono(el);
                // A mono element is written once, from the left value.
                if (mono && c == 1) break;
                err |= play ? snd_mixer_selem_set_playback_volume(el, mono ? SND_MIXER_SCHN_MONO : ch, raw)
                            : snd_mixer_selem_set_capture_volume(el, mono ? SND_MIXER_SCHN_MONO : ch, raw);
            }
            break;
        }
        // The value is a mute while the element is a switch, so 1 turns the switch off and 0 turns
        // it on, the inverse that get applies too.
        case ControlRef::PlaySwitch: err = snd_mixer_selem_set_playback_switch_all(el, values[0] == 0); break;
        case ControlRef::CaptureSwitch: err = snd_mixer_selem_set_capture_switch_all(el, values[0] == 0); break;
        default: break;
        }
        return err < 0 ? kMmError : kMmOk;
    }

private:
    static int32_t scale_in(long v, long lo, long hi) {
        // An element without a usable range reads as 0; this also keeps the division below from
        // dividing by zero.
        if (hi <= lo) return 0;
        // Inverse of the scaling in set, also rounded: step 44 of 0 to 87 becomes 33144. A volume
        // set to 32768 therefore reads back as 33144, the value of the step it landed on.
        return static_cast<int32_t>(((v - lo) * kFull + (hi - lo) / 2) / (hi - lo));
    }
    // Controls keep names rather than element pointers, so a get or set searches again. Inactive
    // elements are passed over and the first match wins.
    snd_mixer_elem_t* find(const std::string& name) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e) && name == snd_mixer_selem_get_name(e)) return e;
        return nullptr;
    }
    // Ids start at 1, so 0 is never a control, and id n is entry n - 1.
    const ControlRef* ref(uint32_t id) const {
        return id >= 1 && id <= refs_.size() ? &refs_[id - 1] : nullptr;
    }
    // The new id is the list's size after the push. Ids therefore follow the order of the calls in
    // build, and moving a call there renumbers the controls after it.
    uint32_t add(ControlRef::Kind kind, const std::string& element, std::vector<std::string> items = {},
                 bool exclusive = false) {
        refs_.push_back({kind, element, std::move(items), exclusive});
        return static_cast<uint32_t>(refs_.size());
    }
    // A source of the recording list has no mute of its own: its capture
    // switch is its item in the list.
    void add_controls(MixerLine& line, snd_mixer_elem_t* el, bool capture, bool withSwitch = true) {
        // A card without a "Master" or "Capture" element passes null here, and its destination
        // line then has no controls of its own from this step.
        if (!el) return;
        const std::string name = snd_mixer_selem_get_name(el);
        if (capture ? snd_mixer_selem_has_capture_volume(el) : snd_mixer_selem_has_playback_volume(el)) {
            MixerControl c;
            c.id = add(capture ? ControlRef::CaptureVolume : ControlRef::PlayVolume, name);
            c.type = kMixerVolume;
            c.name = "Volume";
            line.controls.push_back(c);
        }
        if (withSwitch && (capture ? snd_mixer_selem_has_capture_switch(el) : snd_mixer_selem_has_playback_switch(el))) {
            MixerControl c;
            c.id = add(capture ? ControlRef::CaptureSwitch : ControlRef::PlaySwitch, name);
            c.type = kMixerMute;
            c.name = "Mute";
            // get returns one value for this control, not one for each side.
            c.uniform = true;
            c.maximum = 1;
            line.controls.push_back(c);
        }
    }
    // Matches parts of the name, which must already be in upper case. The first hit wins: a name
    // with both "PCM" and "LINE" counts as wave output, and "HEADPHONE" matches nothing and
    // becomes auxiliary.
    static uint32_t component_of(const std::string& upperName) {
        if (upperName.find("PCM") != std::string::npos || upperName.find("WAVE") != std::string::npos ||
            upperName.find("MIX") != std::string::npos)
            return kComponentSrcWaveOut;
        if (upperName.find("LINE") != std::string::npos) return kComponentSrcLine;
        if (upperName.find("MIC") != std::string::npos) return kComponentSrcMicrophone;
        if (upperName.find("CD") != std::string::npos) return kComponentSrcCompactDisc;
        if (upperName.find("SYNTH") != std::string::npos) return kComponentSrcSynthesizer;
        if (upperName.find("BEEP") != std::string::npos || upperName.find("PC SPEAKER") != std::string::npos)
            return kComponentSrcPcSpeaker;
        return kComponentSrcAuxiliary;
    }

    // Builds the two destinations and their sources in one pass over the elements, then stores
    // them as playback destination, its sources, recording destination, its sources. Line ids are
    // 0 and 1 for the destinations; a source has its number plus one in the upper half and its
    // destination in the lower.
    void build() {
        MixerLine out;
        out.id = 0;
        out.destination = 0;
        out.name = "Master";
        out.component = kComponentDstSpeakers;
        add_controls(out, find("Master"), false);
        std::vector<MixerLine> outSources;
        MixerLine rec;
        rec.id = 1;
        rec.destination = 1;
        rec.name = "Capture";
        rec.component = kComponentDstWaveIn;
        add_controls(rec, find("Capture"), true);
        std::vector<MixerLine> recSources;
        std::vector<std::string> switches;
        bool exclusive = false;
        snd_mixer_elem_t* source = nullptr;

        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            const std::string name = snd_mixer_selem_get_name(e);
            // These two are already the destination lines and must not show up again as sources.
            if (name == "Master" || name == "Capture") continue;
            if (snd_mixer_selem_is_enumerated(e) && name.find("Capture") != std::string::npos) {
                // The first enumerated capture element becomes the recording list. Later ones are
                // skipped, and none of them becomes an output source.
                if (!source) source = e;
                continue;
            }
            // This test and the capture switch test below are independent, so an element with both
            // playback and capture controls appears among the output sources and among the
            // recording items.
            if (snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e)) {
                MixerLine l;
                l.destination = 0;
                l.source = static_cast<int32_t>(outSources.size());
                // The first source gets 0x10000 and the second 0x20000, which keeps them apart
                // from destination ids 0 and 1.
                l.id = (static_cast<uint32_t>(l.source + 1) << 16);
                // Only the displayed name changes. The controls keep ALSA's name, which find
                // needs.
                l.name = name == "PCM" ? "Wave" : name;
                l.component = component_of(upper(name));
                l.channels = snd_mixer_selem_is_playback_mono(e) ? 1 : 2;
                add_controls(l, e, false);
                outSources.push_back(l);
            }
            if (snd_mixer_selem_has_capture_switch(e)) {
                switches.push_back(name);
                // One exclusive element is enough to make the whole list single-select.
                exclusive = exclusive || snd_mixer_selem_has_capture_switch_exclusive(e);
            }
        }

        // The recording list: the enumerated capture source, else the capture
        // switches (one exclusive group: a single-select list).
        std::vector<std::string> items;
        if (source) {
            const int count = snd_mixer_selem_get_enum_items(source);
            for (int i = 0; i < count && i < 64; ++i) {
                char text[64] = {};
                // Stops at the first unreadable name instead of skipping it, so a position in
                // items stays equal to ALSA's item number, which get and set rely on. The zeroed
                // buffer, passed one byte short, keeps the text terminated.
                if (snd_mixer_selem_get_enum_item_name(source, static_cast<unsigned>(i), sizeof text - 1, text) < 0) break;
                items.push_back(text);
            }
        } else {
            items = switches;
        }
        // Without items there is neither a list control nor a recording source.
        if (!items.empty()) {
            MixerControl list;
            const bool single = source || exclusive;
            list.id = source ? add(ControlRef::SourceEnum, snd_mixer_selem_get_name(source), items)
                             : add(ControlRef::SwitchList, "", items, exclusive);
            list.type = single ? kMixerMux : kMixerMixer;
            list.name = single ? "Mux" : "Mixer";
            list.uniform = true;
            list.items = static_cast<uint32_t>(items.size());
            list.maximum = 1;
            list.item_names = items;
            rec.controls.push_back(list);
        }
        for (const std::string& item : items) {
            MixerLine l;
            l.destination = 1;
            l.source = static_cast<int32_t>(recSources.size());
            // The low 1 marks the recording destination: the second source here is 0x20001, while
            // the second output source is 0x20000.
            l.id = (static_cast<uint32_t>(l.source + 1) << 16) | 1;
            l.name = upper(item);
            l.component = component_of(l.name);
            // The lookup uses the item's own spelling, not the upper-case line name. Labels of an
            // enumerated source may match no element; such a line keeps its default channel count
            // and gets no controls.
            if (snd_mixer_elem_t* e = find(item)) {
                l.channels = snd_mixer_selem_is_capture_mono(e) ? 1 : 2;
                add_controls(l, e, true, false);
            }
            recSources.push_back(l);
        }
        // The counts must be set before the lines are copied into lines_ below.
        out.connections = static_cast<uint32_t>(outSources.size());
        rec.connections = static_cast<uint32_t>(recSources.size());
        lines_.push_back(out);
        lines_.insert(lines_.end(), outSources.begin(), outSources.end());
        lines_.push_back(rec);
        lines_.insert(lines_.end(), recSources.begin(), recSources.end());
    }

    // Null when the mixer could not be opened, attached or loaded; the destructor then has nothing
    // to close.
    snd_mixer_t* mixer_ = nullptr;
    std::vector<MixerLine> lines_;
    std::vector<ControlRef> refs_;
};

// Opens and configures a wave device. On kMmOk the caller owns the handle and must close it; after
// a failure there is nothing left to close.
uint32_t open_pcm(const PcmRef& ref, bool capture, const WaveFormat& f, snd_pcm_t** pcm) {
    const std::string name = "plughw:" + std::to_string(ref.card) + "," + std::to_string(ref.device);
    // Opened non-blocking, so that the callers do their waiting in snd_pcm_wait with a timeout and
    // can keep checking their deadline.
    const int err = snd_pcm_open(pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                 SND_PCM_NONBLOCK);
    if (err < 0) {
        debug_output(("sound: " + name + ": " + snd_strerror(err) + "\n").c_str());
        // A device in use and a device that is gone get codes of their own; other errors become
        // the general one.
        return err == -EBUSY ? kMmAllocated : err == -ENOENT || err == -ENODEV ? kMmBadDeviceId : kMmError;
    }
    const snd_pcm_format_t format = f.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The format is checked before ALSA sees it: tag 1, 8 or 16 bits, one or two channels and a
    // nonzero rate, by which play later divides. The last two arguments permit resampling and ask
    // for 200000 microseconds of latency.
    if (f.tag != 1 || (f.bits != 8 && f.bits != 16) || f.channels == 0 || f.channels > 2 || f.rate == 0 ||
        snd_pcm_set_params(*pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.rate, 1, 200000) < 0) {
        snd_pcm_close(*pcm);
        *pcm = nullptr;
        return kWaveBadFormat;
    }
    return kMmOk;
}

// Looks up cards and devices anew for each call instead of caching them. Playback runs on a thread
// per wave device, kept in players_ under mu_; recording runs on the caller's thread and does not
// take the lock.
class HostSound : public SoundBackend {
public:
    HostSound() { snd_lib_error_set_handler(quiet_alsa); }
    ~HostSound() override {
        // The threads must be joined here, because destroying a std::thread that is still joinable
        // ends the program.
        for (auto& [device, p] : players_) stop_player(p);
    }

    std::vector<SoundDeviceCaps> devices(SoundKind kind) override {
        std::vector<SoundDeviceCaps> out;
        const std::vector<Card> cards = list_cards();
        SoundDeviceCaps base;
        // Major version in the high byte, minor in the low: 1.2 gives 0x0102.
        base.driver_version = (SND_LIB_MAJOR << 8) | SND_LIB_MINOR;
        for (const Card& c : cards) {
            base.name = c.name.substr(0, 31);
            base.product = static_cast<uint16_t>(c.index);
            switch (kind) {
            case SoundKind::WaveOut:
            case SoundKind::WaveIn: {
                SoundDeviceCaps w = base;
                w.formats = kWaveAllFormats;
                w.channels = 2;
                if (kind == SoundKind::WaveOut) w.support = kWaveSupportVolume | kWaveSupportLrVolume;
                // Adds one entry per PCM device in the card order pcm_list uses, so an entry's
                // position is the number that play or record takes.
                for (size_t i = 0; i < (kind == SoundKind::WaveOut ? c.playback : c.capture).size(); ++i) out.push_back(w);
                break;
            }
            case SoundKind::MidiOut:
                for (size_t i = 0; i < c.rawmidi.size(); ++i) {
                    SoundDeviceCaps m = base;
                    m.technology = kMidiPort;
                    m.channels = 0xFFFF;
                    out.push_back(m);
                }
                break;
            case SoundKind::Mixer: {
                // Only cards whose mixer opens are listed, the same test as in mixer_card, so that
                // positions here agree with the mixer numbers there.
                HostMixer mixer(c.index);
                if (!mixer.ok()) break;
                SoundDeviceCaps m = base;
                m.destinations = 2;
                out.push_back(m);
                break;
            }
            default: break;
            }
        }
        return out;
    }

    uint32_t mixer_lines(unsigned mixer, std::vector<MixerLine>* lines) override {
        int card = 0;
        if (!mixer_card(mixer, &card)) return kMmBadDeviceId;
        HostMixer m(card);
        if (!m.ok()) return kMmBadDeviceId;
        *lines = m.lines();
        return kMmOk;
    }
    uint32_t mixer_get(unsigned mixer, uint32_t control, std::vector<int32_t>* values) override {
        int card = 0;
        if (!mixer_card(mixer, &card)) return kMmBadDeviceId;
        HostMixer m(card);
        return m.ok() ? m.get(control, values) : kMmBadDeviceId;
    }
    uint32_t mixer_set(unsigned mixer, uint32_t control, const std::vector<int32_t>& values) override {
        int card = 0;
        if (!mixer_card(mixer, &card)) return kMmBadDeviceId;
        HostMixer m(card);
        return m.ok() ? m.set(control, values) : kMmBadDeviceId;
    }

    uint32_t play(unsigned device, const WaveFormat& format, const std::vector<uint8_t>& data) override {
        const std::vector<PcmRef> list = pcm_list(false);
        if (device >= list.size()) return kMmBadDeviceId;
        std::lock_guard g(mu_);
        // The previous sound is stopped and joined first, because its thread holds the device open
        // until it ends. For a device not used before, this creates an empty player, on which
        // stop_player has nothing to do.
        stop_player(players_[device]);
        snd_pcm_t* pcm = nullptr;
        const uint32_t r = open_pcm(list[device], false, format, &pcm);
        if (r != kMmOk) return r;
        Player& p = players_[device];
        p.stop = std::make_shared<std::atomic<bool>>(false);
        p.done = std::make_shared<std::atomic<bool>>(false);
        // The thread gets its own copies of the samples, the format and the flag pointers, so the
        // caller's buffer need not outlive this call and the thread never touches players_.
        p.thread = std::thread([pcm, format, data, stop = p.stop, done = p.done] {
            const size_t frame = format.block_align ? format.block_align : 1;
            // Bytes after the last whole frame are not played.
            const snd_pcm_uframes_t frames = data.size() / frame;
            snd_pcm_uframes_t at = 0;
            // The sound's own length plus two seconds: 44100 frames at 22050 Hz may take 4000 ms.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(2000 + frames * 1000ull / format.rate);
            while (at < frames && !*stop && std::chrono::steady_clock::now() < deadline) {
                // The wait ends after 200 ms at the latest, so the loop gets back to testing the
                // stop flag and the deadline. Recovery handles an underrun or a suspend; other
                // errors end the sound.
                const int ready = snd_pcm_wait(pcm, 200);
                if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) break;
                const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data.data() + at * frame, frames - at);
                if (n == -EAGAIN) continue;
                if (n < 0) {
                    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
                    continue;
                }
                // A write may accept fewer frames than offered; the next round goes on from here.
                at += static_cast<snd_pcm_uframes_t>(n);
            }
            // Let what is queued play out, without blocking on a dead device.
            while (!*stop && std::chrono::steady_clock::now() < deadline) {
                snd_pcm_sframes_t delay = 0;
                if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Discards what is still queued, so a requested stop cuts the sound off without
            // playing out the buffer.
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
            *done = true;
        });
        return kMmOk;
    }

    bool playing(unsigned device) override {
        std::lock_guard g(mu_);
        const auto it = players_.find(device);
        // done is null in an entry whose device never opened, so the pointer is tested before the
        // flag is read.
        return it != players_.end() && it->second.done && !*it->second.done;
    }

    void stop(unsigned device) override {
        std::lock_guard g(mu_);
        const auto it = players_.find(device);
        if (it != players_.end()) stop_player(it->second);
    }

    // Blocks the caller until the asked length is captured, the deadline passes or an error cannot
    // be recovered.
    uint32_t record(unsigned device, const WaveFormat& format, uint32_t ms, std::vector<uint8_t>* data) override {
        const std::vector<PcmRef> list = pcm_list(true);
        if (device >= list.size()) return kMmBadDeviceId;
        snd_pcm_t* pcm = nullptr;
        const uint32_t r = open_pcm(list[device], true, format, &pcm);
        if (r != kMmOk) return r;
        const size_t frame = format.block_align ? format.block_align : 1;
        // Rounds down to whole frames: 500 ms at 11025 Hz is 5512.
        const snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(ms) * format.rate / 1000;
        // Sized in full up front because the reads write straight into it.
        data->assign(frames * frame, 0);
        snd_pcm_uframes_t at = 0;
        uint32_t result = kMmOk;
        // Capture is started explicitly, since the loop waits before its first read and a stream
        // that is not running delivers nothing to wait for.
        snd_pcm_start(pcm);
        // A capture that stops delivering ends at the deadline with what it has.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + 2000);
        while (at < frames && std::chrono::steady_clock::now() < deadline) {
            const int ready = snd_pcm_wait(pcm, 200);
            if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) {
                result = kMmError;
                break;
            }
            const snd_pcm_sframes_t n = snd_pcm_readi(pcm, data->data() + at * frame, frames - at);
            // Nothing was ready, so it tries again; the deadline bounds these retries.
            if (n == -EAGAIN || n == 0) continue;
            if (n < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                    result = kMmError;
                    break;
                }
                continue;
            }
            at += static_cast<snd_pcm_uframes_t>(n);
        }
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
        // Cuts the buffer to the frames that arrived, after an error too, so its size tells how
        // much was recorded.
        data->resize(at * frame);
        return result;
    }

private:
    // stop goes from the owner to the thread, done from the thread to the owner. Both are shared,
    // so the thread's copies stay valid whatever happens to this entry.
    struct Player {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop, done;
    };
    // Raises the flag and waits for the thread to end. The thread does not take mu_, so callers
    // may hold it while joining. An empty or already joined player passes straight through.
    static void stop_player(Player& p) {
        if (p.stop) *p.stop = true;
        if (p.thread.joinable()) p.thread.join();
    }
    // Finds the card behind a mixer number by counting only cards whose mixer opens: if card 0's
    // does not and card 1's does, mixer 0 is card 1.
    static bool mixer_card(unsigned mixer, int* card) {
        unsigned n = 0;
        for (const Card& c : list_cards()) {
            HostMixer m(c.index);
            if (!m.ok()) continue;
            if (n++ == mixer) {
                *card = c.index;
                return true;
            }
        }
        return false;
    }

    // Guards players_ and the entries in it.
    std::mutex mu_;
    std::map<unsigned, Player> players_;
};

}  // namespace

std::unique_ptr<SoundBackend> make_host_sound() { return std::make_unique<HostSound>(); }

}  // namespace plat
