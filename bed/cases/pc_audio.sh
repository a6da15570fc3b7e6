#!/usr/bin/env bash
# Sound on a PC: the audio module's layer finds QEMU's AC'97 card by its
# ALSA name with its mixer lines and the kernel's loop-back card; a tone
# played on the AC'97 card arrives in QEMU's WAV file at its frequency and
# level, and one played into the loop-back card is recorded back at its
# level, both measured with the module's own DFT.
. "$(dirname "$0")/../lib.sh"
audioprobe="$build/bed/bin/vsl_audioprobe"

in_guest audio 300 <<GUEST
"$audioprobe" cards
"$audioprobe" tone 1000 1000
"$audioprobe" loop Loopback 1000 1000
only_modules Audio
"$bin/vsldiag" -s -f
cp ACT_CFG.INI "\$BED_FILES/"
cp drives/c/VSLDIAG.OUT "\$BED_FILES/" 2>/dev/null || find . -iname vsldiag.out -exec cp {} "\$BED_FILES/" \;
GUEST
expect_status 0
expect '^waveout 0 Intel 82801AA-ICH$'
expect '^wavein [0-9]+ Loopback$'
expect '^mixer 0 Intel 82801AA-ICH$'
expect '^mixer 1 Loopback$'
expect '^line 0 0 -1 Master '
expect '^line 0 0 [0-9]+ Wave '
expect '^line 0 1 -1 Capture '
expect '^line 0 1 [0-9]+ LINE '
expect '^map valid=1 wave-out=1 line-in=[0-9]+ mic-in=[0-9]+ cd-in=[0-9]+$'
# AC'97's capture source, one item at a time (Line, CD, Mic, Video, Phone,
# Aux, Mix, Mix Mono as ALSA lists it), chosen by its name.
expect '^select mic: 0 0 1 0 0 0 0 0$'
expect '^select line: 1 0 0 0 0 0 0 0$'
expect '^play result 0 done=1$'
expect '^Controller=Intel 82801AA-ICH$' "$files/ACT_CFG.INI"
expect 'Waveform Output device driver\(s\) capabilities' "$files/VSLDIAG.OUT"

# amplitude LINE: the amplitude field of a probe line.
amplitude() { sed -n 's/.* amplitude=\([0-9.]*\) .*/\1/p' <<< "$1"; }
# within_db A B DB: the amplitudes differ by at most DB decibels, and the
# off-tone bin of B stays far below its tone.
within_db() {
  awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { if (a <= 0 || b <= 0) exit 1; x = 20 * log(b / a) / log(10);
    printf "  %.2f dB apart\n", x; exit (x < -d || x > d) }'
}
off_tone_low() { awk -v l="$1" 'BEGIN { exit !(l + 0 < 1) }'; }

played=$(grep -m1 '^played rate=44100' "$out" || true)
[ -n "$played" ] || fail "the tone was not played"
"$audioprobe" measure "$files/qemu.wav" 1000 > "$work/wav" 2>&1 || fail "QEMU's WAV file could not be measured"
cat "$work/wav"
heard=$(grep -m1 '^file rate=44100' "$work/wav" || true)
[ -n "$heard" ] || fail "QEMU's WAV file is not 44.1 kHz"
within_db "$(amplitude "$played")" "$(amplitude "$heard")" 1 || fail "the AC'97 tone did not arrive at its level"
off_tone_low "$(sed -n 's/.*off-tone-amplitude=\([0-9.]*\).*/\1/p' <<< "$heard")" || fail "the AC'97 tone is not at 1 kHz"

loop_played=$(grep '^played rate=22050' "$out" || true)
loop_heard=$(grep '^recorded rate=22050' "$out" || true)
[ -n "$loop_heard" ] || fail "nothing was recorded from the loop-back card"
within_db "$(amplitude "$loop_played")" "$(amplitude "$loop_heard")" 1 || fail "the loop-back tone did not come back at its level"
off_tone_low "$(sed -n 's/.*off-tone-amplitude=\([0-9.]*\).*/\1/p' <<< "$loop_heard")" || fail "the loop-back tone is not at 1 kHz"
finish
