// The sound lines (sound-codec and the sound-* lines after it) and the
// codec with its mixer, fixture and relay board.
#include <cstdlib>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Parses a decimal number that must fill the whole text and lie within the bounds, both ends
// included.
double real(const std::string& s, double low, double high, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The range is tested in negated form so that NaN, for which every comparison is false, is
    // refused as well.
    if (s.empty() || end != s.c_str() + s.size() || !(v >= low && v <= high))
        fail(std::string("bad ") + what + " '" + s + "'");
    return v;
}

// Every sound line but the codec's describes the codec's parts.
SoundDescription& after_codec(Description& d) {
    // The handlers go on to use the description right after this check, so fail must not return.
    if (!d.sound.present) fail("a sound-codec line comes first");
    return d.sound;
}

// Starts the sound description over and fills in the codec's own attributes. An attribute left out
// keeps the default of SoundDescription.
void sound_codec_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = d.sound;
    if (t.size() < 2 || !t[1].quoted) fail("usage: sound-codec \"name\" [key=value...]");
    // The reset also drops everything earlier sound lines set, so a second sound-codec line begins
    // from nothing. This is why the other lines must follow it.
    s = SoundDescription{};
    s.present = true;
    s.codec = t[1].text;
    auto at = attributes(t, 2, {"manufacturer", "product", "version", "wave-outs", "wave-ins", "formats",
                                "inputs", "record-list", "mixer"});
    if (at.count("manufacturer")) s.manufacturer = static_cast<uint16_t>(number(at["manufacturer"], 0xFFFF, "manufacturer id"));
    if (at.count("product")) s.product = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
    if (at.count("version")) s.version = static_cast<uint32_t>(number(at["version"], 0xFFFF, "driver version"));
    if (at.count("wave-outs")) s.wave_outs = static_cast<unsigned>(number(at["wave-outs"], 8, "wave output count"));
    if (at.count("wave-ins")) s.wave_ins = static_cast<unsigned>(number(at["wave-ins"], 8, "wave input count"));
    if (at.count("formats")) s.formats = static_cast<uint32_t>(number(at["formats"], 0xFFF, "format bits"));
    if (at.count("inputs")) {
        const std::string v = lower(at["inputs"]);
        if (v != "upper" && v != "mixed") fail("inputs=upper or inputs=mixed");
        // Chooses between the two sets of recording input names in the SoundCodec constructor.
        s.mixed_case_inputs = v == "mixed";
    }
    if (at.count("record-list")) {
        const std::string v = lower(at["record-list"]);
        if (v != "mux" && v != "mixer") fail("record-list=mux or record-list=mixer");
        // A mixer list lets several inputs record together, whereas a mux holds exactly one.
        s.multi_select = v == "mixer";
    }
    // The description stores the opposite sense, so mixer=no sets no_mixer and SoundCodec then
    // refuses its mixer calls.
    if (at.count("mixer")) s.no_mixer = !yes_no(at["mixer"]);
}

// Adds one MIDI device per line, and devices are listed in the order of the lines. With input=yes
// it counts as an input, and SoundCodec then reports its technology, voices and notes as zero.
void sound_midi_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    if (t.size() < 2 || !t[1].quoted) fail("usage: sound-midi \"name\" [technology=..] [voices=n] [notes=n] [input=yes]");
    SoundMidiDesc m;
    m.name = t[1].text;
    auto at = attributes(t, 2, {"technology", "voices", "notes", "input"});
    if (at.count("technology")) {
        static const std::pair<const char*, uint16_t> kTech[] = {
            {"port", 1}, {"synth", 2}, {"square", 3}, {"fm", 4}, {"mapper", 5}, {"wavetable", 6}};
        const std::string v = lower(at["technology"]);
        // Zero marks a word not found, which works because each entry of the table has a nonzero
        // value.
        m.technology = 0;
        for (const auto& [name, value] : kTech)
            if (v == name) m.technology = value;
        if (!m.technology) fail("technology=port, synth, square, fm, mapper or wavetable");
    }
    if (at.count("voices")) m.voices = static_cast<uint16_t>(number(at["voices"], 0xFFFF, "voice count"));
    if (at.count("notes")) m.notes = static_cast<uint16_t>(number(at["notes"], 0xFFFF, "note count"));
    if (at.count("input")) m.input = yes_no(at["input"]);
    s.midi.push_back(m);
}

void sound_aux_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    if (t.size() < 2 || !t[1].quoted) fail("usage: sound-aux \"name\" [technology=cd|aux]");
    SoundAuxDesc a;
    a.name = t[1].text;
    auto at = attributes(t, 2, {"technology"});
    if (at.count("technology")) {
        const std::string v = lower(at["technology"]);
        if (v != "cd" && v != "aux") fail("technology=cd or technology=aux");
        // The stored number is handed out unchanged as the device's technology, 1 for cd and 2 for
        // aux.
        a.technology = v == "cd" ? 1 : 2;
    }
    s.aux.push_back(a);
}

void sound_mpeg_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    if (t.size() != 2 || !t[1].quoted) fail("usage: sound-mpeg \"name\"");
    // There is one player name, so a later line replaces an earlier one. While it is empty the
    // codec reports no MPEG player.
    s.mpeg = t[1].text;
}

// Describes the cable from the line output back to the inputs. Just the given keys are written, so
// a second line can refine the first without losing its values.
void sound_fixture_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    SoundFixtureDesc& f = s.fixture;
    // Set even when no attribute follows, so a bare line still connects the output to the line
    // input.
    f.present = true;
    auto at = attributes(t, 1, {"gain", "noise", "dc", "crosstalk", "harmonic", "automute", "cutoff", "balance", "mic"});
    // The lower bound of -200 matters, because from_db turns it into exactly zero and so cuts the
    // path off.
    if (at.count("gain")) f.gain_db = real(at["gain"], -200, 40, "gain (dB)");
    if (at.count("noise")) f.noise_db = real(at["noise"], -200, 0, "noise (dB)");
    if (at.count("dc")) f.dc = real(at["dc"], -1, 1, "DC offset (of full scale)");
    if (at.count("crosstalk")) f.crosstalk_db = real(at["crosstalk"], -200, 0, "crosstalk (dB)");
    if (at.count("harmonic")) f.harmonic_db = real(at["harmonic"], -200, 40, "second harmonic (dB)");
    if (at.count("automute")) f.automute = yes_no(at["automute"]);
    // Zero switches the low-pass filter off.
    if (at.count("cutoff")) f.cutoff_hz = real(at["cutoff"], 0, 100000, "cut-off (Hz)");
    // Given as a positive loss on the right channel: balance=6 leaves the right at about half the
    // left's amplitude.
    if (at.count("balance")) f.balance_db = real(at["balance"], 0, 200, "balance (dB)");
    // Without mic=yes the fixture feeds the line input but not the microphone.
    if (at.count("mic")) f.to_mic = yes_no(at["mic"]);
}

void sound_mic_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    auto at = attributes(t, 1, {"noise", "speaker"});
    if (at.count("noise")) s.mic.noise_db = real(at["noise"], -200, 0, "noise (dB)");
    // How loudly the microphone picks up the codec's own output through the internal speaker.
    if (at.count("speaker")) s.mic.speaker_db = real(at["speaker"], -200, 0, "speaker pick-up (dB)");
}

// Describes the relay board; present makes wire claim its ports.
void sound_relay_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    s.relay.present = true;
    auto at = attributes(t, 1, {"ground", "headphone"});
    if (at.count("headphone")) s.relay.headphone = yes_no(at["headphone"]);
    if (at.count("ground")) {
        // Each jack maps to a bit in one of two bytes, the first read at port 0x1292 and the
        // second at the port after it.
        static const std::pair<const char*, std::pair<uint8_t, uint8_t>> kJacks[] = {
            {"lineout", {0x80, 0}}, {"linein", {0, 0x01}}, {"headphone", {0, 0x02}}, {"mic", {0, 0x04}}, {"cd", {0, 0x08}}};
        bool known = false;
        for (const auto& [name, bits] : kJacks)
            if (lower(at["ground"]) == name) {
                // The bits are added and not replaced, so several lines give several faults:
                // lineout and then mic leave 0x80 in the first byte and 0x04 in the second.
                s.relay.ground_a |= bits.first;
                s.relay.ground_b |= bits.second;
                known = true;
            }
        if (!known) fail("ground=lineout|linein|headphone|mic|cd");
    }
}

void sound_plux872_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    if (t.size() != 1) fail("usage: sound-plux872");
    s.plux872 = true;
}

// Turns jack sensing on and sets which jacks start out plugged in. A jack not named counts as
// empty, so a second line replaces the whole state.
void sound_jacks_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    s.sense = true;
    auto at = attributes(t, 1, {"headphone", "mic", "line-out"});
    // Bit 0 is headphone, bit 1 microphone and bit 2 line-out, the same bits SoundCodec tests for
    // muting. Headphone and line-out together give 5.
    s.jacks = static_cast<uint8_t>((at.count("headphone") && yes_no(at["headphone"]) ? 1 : 0) |
                                   (at.count("mic") && yes_no(at["mic"]) ? 2 : 0) |
                                   (at.count("line-out") && yes_no(at["line-out"]) ? 4 : 0));
}

// Switches on faults, which add up over several lines. A key carries one value, so making both
// left and right dead takes two lines.
void sound_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = after_codec(d);
    auto at = attributes(t, 1, {"busy", "short-capture", "dead", "volume-step", "mute"});
    // A line without any fault is refused, since it would have no effect.
    if (at.empty()) fail("usage: sound-fault busy=out|in | short-capture=<ms> | dead=left|right|mic|cd | volume-step=<n> | mute=stuck");
    if (at.count("busy")) {
        const std::string v = lower(at["busy"]);
        if (v != "out" && v != "in") fail("busy=out or busy=in");
        (v == "out" ? s.out_busy : s.in_busy) = true;
    }
    // Zero leaves captures at full length, because SoundCodec ignores a limit of zero.
    if (at.count("short-capture")) s.short_capture_ms = static_cast<uint32_t>(number(at["short-capture"], 600000, "capture length (ms)"));
    if (at.count("dead")) {
        const std::string v = lower(at["dead"]);
        if (v != "left" && v != "right" && v != "mic" && v != "cd") fail("dead=left, dead=right, dead=mic or dead=cd");
        (v == "left" ? s.dead_left : v == "right" ? s.dead_right : v == "mic" ? s.dead_mic : s.dead_cd) = true;
    }
    if (at.count("mute")) {
        if (lower(at["mute"]) != "stuck") fail("mute=stuck");
        s.stuck_mute = true;
    }
    // Volumes are rounded down to multiples of this number, and zero turns the rounding off.
    if (at.count("volume-step")) s.volume_step = static_cast<uint32_t>(number(at["volume-step"], 0xFFFF, "volume step"));
}

// Ties each keyword to its handler; a new sound line needs an entry here to be recognised. The
// handlers share one signature and ignore the first argument.
constexpr LineParser kLines[] = {
    {"sound-codec", sound_codec_line},
    {"sound-midi", sound_midi_line},
    {"sound-aux", sound_aux_line},
    {"sound-mpeg", sound_mpeg_line},
    {"sound-fixture", sound_fixture_line},
    {"sound-mic", sound_mic_line},
    {"sound-relay", sound_relay_line},
    {"sound-plux872", sound_plux872_line},
    {"sound-jacks", sound_jacks_line},
    {"sound-fault", sound_fault_line},
};

// Builds the codec from the finished description and connects it to the ports and the drives. The
// SCSI units must already exist, as they are looked up here.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    const SoundDescription& s = b.d.sound;
    // Created even when no codec is described; its device and mixer calls then answer from the
    // present flag.
    m.codec = std::make_unique<SoundCodec>(s);
    // The claimed ranges must agree with the port numbers that SoundCodec tests: two ports from
    // 0x1292 and three from 0x378. The port table gets a plain pointer, so the codec has to
    // outlive its use.
    if (s.present && s.relay.present) m.ports.claim(0x1292, 2, m.codec.get());
    if (s.present && s.plux872) m.ports.claim(0x378, 3, m.codec.get());
    if (s.present) {
        // Every optical drive's analogue output reaches the CD source.
        std::vector<const CdRomTarget*> drives;
        // The cast gives null for anything that is not an optical drive, so disks and other units
        // are passed over.
        for (const ScsiUnitDesc& u : b.d.scsi.units)
            if (auto* cd = dynamic_cast<const CdRomTarget*>(m.scsi->unit({u.adapter, u.bus, u.target, u.lun}, u.behind_array)))
                drives.push_back(cd);
        if (!drives.empty())
            m.codec->set_cd_source([drives, &mu = b.machine.lock()] {
                // Takes the machine's lock, so SoundCodec must call this before taking its own;
                // the reverse order could deadlock with a thread that holds the machine's lock and
                // calls the codec.
                std::lock_guard g(mu);
                std::vector<CdPlayback> plays;
                CdPlayback p;
                for (const CdRomTarget* cd : drives)
                    if (cd->playback(&p)) plays.push_back(p);
                return plays;
            });
    }
    return true;
}

}  // namespace

// Initialised at compile time, so other static objects can use the table whatever the order of
// start-up.
constinit const DeviceTable kSoundDevice{kLines, wire};

}  // namespace sim
