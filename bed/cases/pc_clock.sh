#!/usr/bin/env bash
# The processor module's clock, timer, CMOS and speaker tests on QEMU's RTC,
# port 61h and PIT, with the user's leave for hardware writes: each passes,
# the clock is put back after its roll-over, and CMOS holds afterwards what
# it held before (the running time and the flags that reading clears aside).
. "$(dirname "$0")/../lib.sh"
in_guest pc 400 <<GUEST
printf '[CPU]\nUserLevel=FactoryDebug\n[Diagnostics]\nFactoryPrompts=Yes\n' > VSLDIAG.INI
only_modules CPU
# The pattern test runs alone: the clock tests set and read the bytes it
# writes, and a run starts the tests of other devices side by side.
remote() {
  printf '[Remote Tests]\nNumberOfTests=%d\n' \$# > VN_RTEST.INI
  n=0
  for t in "\$@"; do n=\$((n + 1)); echo "\$n=\$t" >> VN_RTEST.INI; done
  VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
}
# So does the roll-over, and first: set after the pattern test has run,
# QEMU's clock lands years away (not understood yet).
remote "RTC1, Date Rollover Test"
"$probe" rtc
"$probe" cmos > "\$BED_FILES/before"
remote "CfgMem1, Random Data Pattern Test"
"$probe" cmos > "\$BED_FILES/after"
remote "RTC1, Time Update Test" "Timer1, Refresh Timer Test" "Speaker1, Continuous Tone Test" \
  "Speaker1, Operator Alert Test"
# Counter 2's status (read-back E8h to port 43h): programmed by the tone.
printf '\xe8' | dd of=/dev/port bs=1 seek=67 conv=notrunc status=none
echo "pit status \$(dd if=/dev/port bs=1 skip=66 count=1 status=none | od -An -tx1 | tr -d ' ')"
echo "port 61 \$(dd if=/dev/port bs=1 skip=97 count=1 status=none | od -An -tx1 | tr -d ' ')"
GUEST
expect_status 0
for t in "Real Time Clock: Time Update Test" "Real Time Clock: Date Roll Over Test" "Refresh Timer: Refresh Timer Test" \
         "Standard Cmos: Random Data Pattern Test" "Speaker: Continuous Tone Test" "Speaker: Operator Alert Test"; do
  expect "^Ended: $t Passed"
done
[ "$(grep -c '^Run result: passed$' "$out")" -eq 3 ] || fail "not every run passed"
# The roll-over put the clock back where it was going.
expect '^rtc 2026-03-14 09:(2[6-9]|3[0-9]):'
# Mode 3, low then high byte, binary; the speaker off.
status_byte=$(sed -n 's/^pit status //p' "$out")
[ -n "$status_byte" ] && [ $((0x$status_byte & 0x3F)) -eq $((0x36)) ] || fail "counter 2's status is \"$status_byte\", not mode 3 with both bytes"
port61=$(sed -n 's/^port 61 //p' "$out")
[ -n "$port61" ] && [ $((0x$port61 & 3)) -eq 0 ] || fail "port 61h reads \"$port61\": the speaker was left on"
if ! cmp -s "$files/before" "$files/after"; then
  fail "CMOS changed:"
  diff "$files/before" "$files/after" | sed 's/^/  /'
fi
finish
