#!/usr/bin/env bash
# The parallel module on QEMU's parallel port at 378h through the kernel's
# ppdev: identified as LPT 1, its register tests pass through the port layer
# with the user's leave for hardware writes, the loop-back test fails without
# a plug as on a real port with nothing attached, and a port another program
# holds is reported busy and left as it was.
. "$(dirname "$0")/../lib.sh"
in_guest parallel 400 <<GUEST
[ -e /dev/parport0 ] || mknod /dev/parport0 c 99 0
only_modules Parallel
# remote NAME TEST...: one run of the tests, its Error page saved as NAME.errors.
remote() {
  name=\$1
  shift
  printf '[Remote Tests]\nNumberOfTests=%d\n' \$# > VN_RTEST.INI
  n=0
  for t in "\$@"; do n=\$((n + 1)); echo "\$n=\$t" >> VN_RTEST.INI; done
  VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -rvn_rtest.ini -as -ax -e"\$BED_FILES/\$name.errors" || echo "vsldiag ended with \$?"
}
registers() { echo "registers \$(dd if=/dev/port bs=1 skip=888 count=3 status=none | od -An -tx1 | tr -s ' ')"; }
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
remote registers "LPT1, Control Register" "LPT1, Data Register" "LPT1, Internal Loopback Test"
remote loopback "LPT1, External Loopback"
# Another program holds the port.
python3 -c 'import fcntl, os, sys, time
fd = os.open("/dev/parport0", os.O_RDWR)
fcntl.ioctl(fd, 0x708b)
print("holder claimed", flush=True)
time.sleep(120)' > holder.out &
holder=\$!
until grep -q claimed holder.out 2> /dev/null; do sleep 0.2; done
cat holder.out
registers
remote busy "LPT1, Data Register" "LPT1, Control Register"
registers
kill \$holder
GUEST
expect_status 0
report="$files/VSLDIAG.OUT"
expect 'LPT 1 \(Address 0x0378\)' "$report"
expect '^Ended: Parallel Port1: Control Register Test Passed'
expect '^Ended: Parallel Port1: Internal Loopback Test Passed'
expect '^holder claimed$'
# Before the busy run the data register test passed; after it, it failed.
[ "$(grep -c '^Ended: Parallel Port1: Data Register Test Passed' "$out")" -eq 1 ] || fail "the data register test did not pass once"
expect '^Ended: Parallel Port1: External Loopback Test Failed'
expect '4101[3567]|41024' "$files/loopback.errors"
busy="$files/busy.errors"
expect '410030' "$busy"
expect '410031' "$busy"
expect 'Printer Busy' "$busy"
[ "$(grep -c '^registers ' "$out")" -eq 2 ] && [ "$(grep '^registers ' "$out" | sort -u | wc -l)" -eq 1 ] ||
  fail "the busy port's registers changed: $(grep '^registers ' "$out" | tr '\n' ' ')"
finish
