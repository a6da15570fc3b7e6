#!/usr/bin/env bash
# The parallel module on QEMU's parallel port at 378h through the kernel's
# ppdev: identified as LPT 1, its register tests pass through the port layer
# with the user's leave for hardware writes, the loop-back test fails without
# a plug as on a real port with nothing attached, and a port another program
# holds, or whose print queue holds a job (held in the spooler, which prints
# through the kernel's printer driver on the port), is reported busy and left
# as it was.
. "$(dirname "$0")/../lib.sh"
backend="$build/bed/cups/backend/parallel"
[ -x "$backend" ] || { echo "bed: no parallel back end in $build/bed/cups (run scripts/setup --bed)"; exit 1; }
in_guest parallel 400 <<GUEST
[ -e /dev/parport0 ] || mknod /dev/parport0 c 99 0
[ -e /dev/lp0 ] || mknod /dev/lp0 c 6 0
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
# A job held in the port's print queue: nothing may reach the port.
ip link set lo up
install -m 700 "$backend" /usr/lib/cups/backend/parallel
mkdir -p /run/cups
cupsd -f &
cupsd_pid=\$!
for i in \$(seq 300); do lpstat -r 2> /dev/null | grep -q 'is running' && break; sleep 0.2; done
lpadmin -p BedPort -E -v parallel:/dev/lp0 -m raw 2>&1 | grep -v deprecated || true
echo "a job for later" | lp -d BedPort -H hold | sed 's/^/queued /'
echo "port bytes before the queued run: \$(stat -c %s "\$BED_FILES/lpt0.out")"
remote queued "LPT1, Data Register"
echo "port bytes after the queued run: \$(stat -c %s "\$BED_FILES/lpt0.out")"
cancel -a BedPort
kill \$cupsd_pid
wait \$cupsd_pid || true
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
expect '^queued request id is BedPort-1'
expect '^port bytes before the queued run: 0$'
expect '^port bytes after the queued run: 0$'
expect '410030' "$files/queued.errors"
expect 'Printer Busy' "$files/queued.errors"
expect '^Ended: Parallel Port1: Control Register Test Passed'
expect '^Ended: Parallel Port1: Internal Loopback Test Passed'
expect '^holder claimed$'
# Between the two busy runs the data register test passed, once.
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
