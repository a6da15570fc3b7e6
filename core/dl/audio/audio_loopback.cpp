/*
 * Sets up the mixer and the output relay for tests that record what they play, and builds the
 * combo boxes those settings are read from. The set-up methods ask ItemSelected for the item
 * names, so the chosen source, format and relay position come from the test's parameters. SetRelay
 * and ResetRelay form a pair that shares fixture_ and relaySet_: the first notes what it wrote to,
 * the second undoes it. RouteOutputs opens the playing side, and RestoreMicRecording closes the
 * line out again and returns the recording side to the microphone.
 */
#include "audio_loopback.h"

#include <algorithm>
#include <cmath>

#include "audio_ids.h"

namespace {

// Relay positions of 1292h.
struct RelayPosition {
    const char* item;
    uint8_t value;
};
// The value goes to the port as it stands. 68 is 64 + 4, the "AutoMuteHP" and "Speaker" values
// combined, and SetRelay recognises the "Both" row by that number, so the two must change
// together.
constexpr RelayPosition kRelayPositions[] = {
    {"Speaker", 4}, {"AutoMuteHP", 64}, {"Both", 68}, {"Headphone", 0}, {"HpLoCombo", 5},
};

// The recording sources of "RecSrc", in the order they are looked at.
struct Source {
    const char* item;
    uint32_t kind;
};
constexpr Source kSources[] = {{"Mic", kLineMicIn}, {"Line", kLineLineIn}, {"CD", kLineCdIn}, {"Aux", kLineAuxIn}};

}  // namespace

// The line input as the only recording source, unmuted at the rest volume.
void RecordFromLineIn(AudioMixer& m) {
    m.SelectRecordSourceByName(kLineMicIn, 0);
    m.SelectRecordSourceByName(kLineCdIn, 0);
    m.SelectRecordSourceByName(kLineLineIn, 1);
    m.SetMute(kLineLineIn, 0);
    m.SetMute(kLineMicIn, 1);
    m.SetMute(kLineCdIn, 1);
    m.SetVolume(kLineLineIn, kVolumeRest);
}

// What the crosstalk, mute and internal loopback tests leave behind.
void RestoreLineLoop(AudioMixer& m) {
    m.SelectRecordSourceByName(kLineMicIn, 1);
    m.SelectRecordSourceByName(kLineLineIn, 0);
    m.SelectOutputSource(kLineLineOut, 0);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineIn, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    m.SetMute(kLineLineIn, 1);
    m.SetMute(kLineLineOut, 1);
    m.SetMute(kLineMicIn, 0);
}

uint32_t LoopbackTest::GetRecordFormat() const {
    if (Mono()) return kFormatMono;
    if (Stereo()) return kFormatStereo;
    return 0;
}

// Writes the first row of the table whose item is selected and keeps the probed fixture_, so that
// ResetRelay addresses the same one. Without withBoth, a selected "Both" matches no row and
// nothing is written.
void LoopbackTest::SetRelay(bool withBoth) {
    if (ItemSelected("N/A")) return;
    fixture_ = DetectRelayFixture(true);
    for (const RelayPosition& p : kRelayPositions) {
        if (!withBoth && p.value == 68) continue;
        if (!ItemSelected(p.item)) continue;
        WriteRelay(fixture_, kRelayPortA, p.value);
        relaySet_ = true;
        return;
    }
}

// "Headphone" needs no write because its position is already 0. Clearing relaySet_ makes a second
// call harmless to the port.
void LoopbackTest::ResetRelay() {
    // With "N/A" the set-up probed nothing and wrote nothing: no port is
    // touched on the way out either.
    if (relaySet_ && !ItemSelected("Headphone")) WriteRelay(fixture_, kRelayPortA, 0);
    relaySet_ = false;
}

void LoopbackTest::AddSourceCombo(bool cdAndAux, bool* ok) {
    if (cdAndAux) {
        AddCombo(IDS_P_REC_SRC, IDS_T_REC_SRC,
                 {{IDS_P_MIC, IDS_T_MIC, true},
                  {IDS_P_LINE, IDS_T_LINE, false},
                  {IDS_P_CD, IDS_T_CD, false},
                  {IDS_P_AUX, IDS_T_AUX, false}},
                 ok);
    } else {
        AddCombo(IDS_P_REC_SRC, IDS_T_REC_SRC, {{IDS_P_MIC, IDS_T_MIC, true}, {IDS_P_LINE, IDS_T_LINE, false}}, ok);
    }
}

void LoopbackTest::AddFormatCombo(uint32_t stereoTitle, bool* ok) {
    AddCombo(IDS_P_RECORD_FORMAT, IDS_T_RECORD_FORMAT, {{IDS_P_MONO, IDS_T_MONO, true}, {IDS_P_STEREO, stereoTitle, false}},
             ok);
}

void LoopbackTest::AddRelayCombo(bool* ok) {
    AddCombo(IDS_P_RELAY, IDS_T_RELAY,
             {{IDS_P_NA, IDS_T_NA, true},
              {IDS_P_SPEAKER, IDS_T_SPEAKER, false},
              {IDS_P_HEADPHONE, IDS_T_HEADPHONE, false},
              {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false},
              {IDS_P_AUTO_MUTE_HP, IDS_T_AUTO_MUTE_HP, false}},
             ok);
}

void LoopbackTest::RecordFromMic(bool aux) {
    AudioMixer& m = Mixer();
    m.SelectRecordSourceByName(kLineMicIn, 1);
    // Without aux, the auxiliary input keeps the selection and mute it had. No volume is changed
    // here, so the caller sets the microphone's.
    const std::vector<uint32_t> others =
        aux ? std::vector<uint32_t>{kLineLineIn, kLineCdIn, kLineAuxIn} : std::vector<uint32_t>{kLineLineIn, kLineCdIn};
    for (uint32_t kind : others) m.SelectRecordSourceByName(kind, 0);
    for (uint32_t kind : others) m.SetMute(kind, 1);
    m.SetMute(kLineMicIn, 0);
}

uint32_t LoopbackTest::RecordFromSource() {
    AudioMixer& m = Mixer();
    // All four inputs are shut first, so a source left over from earlier cannot be mixed into the
    // recording. With "Line" selected, the search passes Mic, matches the second row and returns
    // kLineLineIn.
    for (uint32_t kind : {kLineLineIn, kLineCdIn, kLineMicIn, kLineAuxIn}) {
        m.SelectRecordSourceByName(kind, 0);
        m.SetMute(kind, 1);
    }
    for (const Source& s : kSources)
        if (ItemSelected(s.item)) {
            m.SelectRecordSourceByName(s.kind, 1);
            m.SetMute(s.kind, 0);
            m.SetVolume(s.kind, kVolumeRest);
            return s.kind;
        }
    // With no source selected, all four inputs stay deselected and muted.
    return 0;
}

void LoopbackTest::RestoreMicRecording(bool aux) {
    RecordFromMic(aux);
    // Undoes only the line out part of RouteOutputs; the main and wave outputs stay selected and
    // unmuted.
    Mixer().SelectOutputSource(kLineLineOut, 0);
    Mixer().SetMute(kLineLineOut, 1);
}

void LoopbackTest::RouteOutputs() {
    // Only switches and mutes are set here, so the volumes have to come from the test's own
    // set-up.
    AudioMixer& m = Mixer();
    m.SelectOutputSource(kLineOutput, 1);
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SelectOutputSource(kLineMicOut, 0);
    m.SelectOutputSource(kLineLineOut, 1);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    m.SetMute(kLineLineOut, 0);
    m.SetMute(kLineMicOut, 1);
}
