#!/usr/bin/env bash
# The serial module and the platform's serial layer on QEMU's 16550A UARTs:
# the ports at their bases with the kernel's type, the register test with
# the user's leave for hardware writes, the UART's own loop-back, the
# line-level loop-back on the looped port at each rate and not on the port
# with nothing attached, the null modem from COM1 to COM2, and a port
# another process holds: reported in use, opened by nobody else and its
# UART left as it was.
. "$(dirname "$0")/../lib.sh"
in_guest pc-serial 500 <<GUEST
"$probe" comm comm-lines
"$probe" comm-send COM3 COM3 comm-send COM4 COM4 comm-send COM1 COM2
printf '[Diagnostics]\nFactoryPrompts=No\n' > VSLDIAG.INI
only_modules Serial
remote() {
  printf '[Remote Tests]\nNumberOfTests=%d\n' \$# > VN_RTEST.INI
  n=0
  for t in "\$@"; do n=\$((n + 1)); echo "\$n=\$t" >> VN_RTEST.INI; done
  VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
}
remote "COMM1, Register Test" "COMM2, Register Test" "COMM3, Register Test" "COMM4, Register Test" \
  "COMM3, External Loopback Test" "COMM4, External Loopback Test" \
  "COMM3, Internal Loopback Test" "COMM4, Internal Loopback Test"
cp VN_REM.INI "\$BED_FILES/free.ini"
"$bin/vsldiag" -s -f || echo "vsldiag -s -f ended with \$?"
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
# COM2 held by another process while the module identifies and tests.
regs() { for o in 1 3 4; do dd if=/dev/port bs=1 skip=\$((0x2F8 + o)) count=1 status=none | od -An -tx1 | tr -d ' \n'; done; }
( exec 7<>/dev/ttyS1; sleep 300 ) &
holder=\$!
for i in \$(seq 50); do [ -e /proc/\$holder/fd/7 ] && break; sleep 0.1; done
echo "held before \$(regs)"
"$probe" comm
# One device a port: COMM2 is COM2, marked in use (no test that writes it),
# COMM3 and COMM4 are COM3 and COM4.
remote "COMM1, Register Test" "COMM3, Register Test" "COMM4, Register Test" "COMM3, External Loopback Test"
echo "held after \$(regs)"
cp VN_REM.INI "\$BED_FILES/held.ini"
kill \$holder
GUEST
expect_status 0
for n in 1 2 3 4; do
  base=$(printf '%04X' $(( n == 1 ? 0x3F8 : n == 2 ? 0x2F8 : n == 3 ? 0x3E8 : 0x2E8 )))
  expect "^comm COM$n base $base irq [34] type 16550A held no console no$"
done
for rate in 300 600 1200 2400 4800 9600 19200 38400 57600; do
  expect "^send COM3 COM3 $rate got R${rate}ABCDE$"
  expect "^send COM4 COM4 $rate got -$"
  expect "^send COM1 COM2 $rate got R${rate}ABCDE$"
done
for n in 1 2 3 4; do expect "^Ended: Serial Port$n: Register Test Passed"; done
# The module's own inventory: each port at its base.
for a in "1 .Address 0x03F8." "2 .Address 0x02F8." "3 .Address 0x03E8." "4 .Address 0x02E8."; do
  expect "COM $a" "$files/VSLDIAG.OUT"
done
expect "^Ended: Serial Port3: External Loopback Test Passed"
expect "^Ended: Serial Port4: External Loopback Test Failed"
# The UART's own loop-back needs no plug.
for n in 3 4; do expect "^Ended: Serial Port$n: Internal Loopback Test Passed"; done
expect '^comm COM2 base 02F8 irq 3 type 16550A held yes console no$'
# The held port is one device, in use: no test of its own, and no second,
# nameless device beside it.
expect '^\[COMM2\]$' "$files/held.ini"
expect '^Title=Serial Port2$' "$files/held.ini"
for f in held free; do grep -q '^Title=Serial Port$' "$files/$f.ini" && fail "a nameless port device in $f.ini"; done
grep -q '^\[COMM5\]$' "$files/held.ini" && fail "the held port was listed twice"
sed -n '/^\[COMM2\]$/,/^\[/p' "$files/held.ini" | grep -q '^NumberOfTests=0$' || fail "the held port kept a test"
before=$(sed -n 's/^held before //p' "$out")
after=$(sed -n 's/^held after //p' "$out")
[ -n "$before" ] && [ "$before" = "$after" ] || fail "the held port's IER, LCR and MCR went from \"$before\" to \"$after\""
held_run=$(sed -n '/^held before /,$p' "$out")
grep -q '^Started: Serial Port2: ' <<< "$held_run" && fail "a test of COM2 ran while another process held it"
# QEMU's chardevs carry no modem-control lines: every port shows CTS, DSR
# and DCD on (B0h), through the driver and in the register alike.
for n in 1 2 3 4; do expect "^lines COM$n driver B0 register B0$"; done
finish
