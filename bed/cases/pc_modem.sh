#!/usr/bin/env bash
# The modem module on a QEMU 16550A UART with an AT-command modem of ours on
# the host end of its socket: found on COM1 by the port scan, identified with
# its model, firmware and (with FactoryPrompts on) country, passing the local
# echo test at the line rate of 56000 bps (set through BOTHER; the kernel's
# 8250 driver runs it at the nearest divisor); with the program stopped the
# scan finds no modem.
. "$(dirname "$0")/../lib.sh"
in_guest_start pc-modem 500 <<GUEST
printf '[Diagnostics]\nFactoryPrompts=Yes\n[Modem]\nUserLevel=FactoryLine\n' > VSLDIAG.INI
only_modules Modem
bed_ask modem
"$bin/vsldiag" -s -f || echo "vsldiag -s -f ended with \$?"
cp drives/c/VSLDIAG.OUT "\$BED_FILES/with.out"
cp ACT_CFG.INI "\$BED_FILES/" || echo "no ACT_CFG.INI"
printf '[Remote Tests]\nNumberOfTests=1\n1=Modem1, Local Echo Test\n' > VN_RTEST.INI
VSLDIAG_DEBUG_OUTPUT=\$BED_FILES/debug.txt "$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
bed_ask stopped
rm -f ACT_CFG.INI
"$bin/vsldiag" -s -f || echo "vsldiag -s -f ended with \$?"
cp drives/c/VSLDIAG.OUT "\$BED_FILES/without.out"
GUEST
modem_pid=""
until [ -n "$(guest_run)" ] && [ -S "$(guest_run)/modem" ]; do
  kill -0 "$guest_pid" 2> /dev/null || break
  sleep 0.2
done
if asked modem; then
  python3 "$src/bed/probe/at_modem.py" "$(guest_run)/modem" "$work/modem.log" &
  modem_pid=$!
  sleep 1
  answer modem
fi
if asked stopped; then
  kill "$modem_pid" 2> /dev/null || true
  wait "$modem_pid" 2> /dev/null || true
  answer stopped
fi
in_guest_end
expect_status 0
expect "Merlin PCI 56K Modem" "$files/with.out"
expect "Firmware.*2\.10" "$files/with.out"
expect "COM1" "$files/with.out"
expect "^Variant=United Kingdom" "$files/ACT_CFG.INI"
expect "^Firmware=2\.10" "$files/ACT_CFG.INI"
expect "^Ended: Modem1: Local Echo Test Passed"
expect "56000 bps has no divisor of its own; an 8250-family UART runs at 57600 bps" "$files/debug.txt"
expect "^ATI3" "$work/modem.log"
grep -q "Merlin PCI 56K" "$files/without.out" && fail "a modem was reported with the program stopped"
grep -qE "^ *Modem\b" "$files/without.out" && fail "the inventory names a modem with the program stopped"
finish
