#!/usr/bin/env bash
# The audio module's tests on a PC's sound cards: the wave play test plays
# the station's clip through QEMU's AC'97 card, whose WAV file then holds
# the clip's tone; with the AC'97 card unloaded the loop-back card is the
# wave input, and the record waveform test records from it in the format
# and for the time its parameters ask (11.025 kHz, 8-bit, mono, 5 s).
# Unattended nobody says the recording was heard, so that test ends aborted
# for want of an operator. Over the loop-back card (wave input 0
# hears wave output 0) the fidelity crosstalk, frequency response and
# harmonic distortion measurements pass on the clean loop.
. "$(dirname "$0")/../lib.sh"
audioprobe="$build/bed/bin/vsl_audioprobe"

in_guest audio 400 <<GUEST
only_modules Audio
remote() {
  printf '[Remote Tests]\nNumberOfTests=%d\n' \$# > VN_RTEST.INI
  n=0
  for t in "\$@"; do n=\$((n + 1)); echo "\$n=\$t" >> VN_RTEST.INI; done
  "$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
}
"$audioprobe" clip tones.wav 1500 1000
remote "WavePlay1, Wave Play Test"
modprobe -r snd_intel8x0
"$audioprobe" cards | grep '^wave'
remote "WaveRec1, Wave Record Test"
"$audioprobe" measure tempfile.wav 1000
for t in 500:500M208L 1000:1KM208L 2500:2K5M208L 5000:5KM208L 10000:10KM208L; do
  "$audioprobe" clip "\${t#*:}.WAV" "\${t%%:*}" 1500 16 > /dev/null
done
remote "WavePlay1, Fidelity Crosstalk Test" "WaveRec1, Frequency Response Test" "WaveRec1, Harmonic Distortion Test"
GUEST
expect_status 0
expect '^clip rate=44100 frames=44100 '
expect '^Ended: Waveform Player: Play Test Passed'
expect '^wavein 0 Loopback$'
expect '^Ended: Waveform Recorder: Record Test Aborted'
expect '^file rate=11025 frames=55125 '
expect '^Ended: Waveform Player: Fidelity Crosstalk Test Passed'
expect '^Ended: Waveform Recorder: Frequency Response Test Passed'
expect '^Ended: Waveform Recorder: Harmonic Distortion Test Passed'

# QEMU's WAV file holds the clip's 1.5 kHz tone, and little of 1 kHz.
"$audioprobe" measure "$files/qemu.wav" 1500 > "$work/tone" 2>&1 || fail "QEMU's WAV file could not be measured"
"$audioprobe" measure "$files/qemu.wav" 1000 > "$work/other" 2>&1 || fail "QEMU's WAV file could not be measured"
cat "$work/tone" "$work/other"
tone=$(sed -n 's/.* amplitude=\([0-9.]*\) .*/\1/p' "$work/tone")
other=$(sed -n 's/.* amplitude=\([0-9.]*\) .*/\1/p' "$work/other")
awk -v t="$tone" -v o="$other" 'BEGIN { exit !(t > 10 && o < t / 100) }' ||
  fail "QEMU's WAV file does not hold the clip's tone (1.5 kHz amplitude $tone, 1 kHz $other)"
finish
