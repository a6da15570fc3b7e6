#!/usr/bin/env bash
# An e1000 and an rtl8139 on one QEMU hub (nothing outside QEMU): the
# network library finds both with the driver names, PCI ids and permanent
# addresses the guest's kernel reports, reads the e1000's EEPROM through the
# kernel with its checksum passing, and reports link speed and state as
# ethtool does; with frames crossing the hub all the while, the inspection
# report's frame counts of each adapter lie between those `ip -s link`
# shows just before and just after it; the ROM
# test of each adapter passes at an end user's level, the e1000's having
# checked its EEPROM (QEMU's words sum to BABAh); after the monitor's
# set_link off the e1000 reads disconnected.
. "$(dirname "$0")/../lib.sh"
netprobe="$build/bed/bin/vsl_netprobe"
netmodprobe="$build/bed/bin/vsl_netmodprobe"

in_guest_start pc-net 240 <<GUEST
kernel_view() {
  for dev in /sys/class/net/*/device; do
    i=\$(basename "\$(dirname "\$dev")")
    ip link set "\$i" up
  done
  # The links settle (4 s at most): all up, or with "down" the e1000's down.
  for n in \$(seq 20); do
    settled=1
    for dev in /sys/class/net/*/device; do
      d=\$(dirname "\$dev") want=up carrier=1
      if [ "\${1:-}" = down ] && [ "\$(basename "\$(readlink "\$dev/driver")")" = e1000 ]; then want=down carrier=0; fi
      [ "\$(cat "\$d/operstate")" = \$want ] && [ "\$(cat "\$d/carrier" 2> /dev/null)" = \$carrier ] || settled=0
    done
    [ \$settled = 1 ] && break
    sleep 0.2
  done
  for dev in /sys/class/net/*/device; do
    i=\$(basename "\$(dirname "\$dev")")
    speed=\$(ethtool "\$i" | sed -n 's/^[[:space:]]*Speed: \([0-9]*\)Mb\/s/\1/p')
    link=\$(ethtool "\$i" | sed -n 's/^[[:space:]]*Link detected: //p')
    echo "kernel \$i driver=\$(basename "\$(readlink "\$dev/driver")") pci=\$(sed s/0x// "\$dev/vendor"):\$(sed s/0x// "\$dev/device") perm=\$(ethtool -P "\$i" | sed 's/.*: //') speed=\${speed:-0} connected=\$link"
  done
}
# The frames each adapter received and sent, as ip counts them.
ip_frames() {
  for dev in /sys/class/net/*/device; do
    i=\$(basename "\$(dirname "\$dev")")
    ip -s link show dev "\$i" | awk -v tag="\$1" -v i="\$i" '/RX:/ { getline; rx = \$2 } /TX:/ { getline; tx = \$2 }
      END { print tag, i, rx, tx }'
  done
}
# Frames of a local experimental type, broadcast by each adapter onto the
# hub (where the other receives them) every 20 ms until killed.
chatter() {
  python3 -c 'import socket, sys, time
socks = []
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((name, 0))
    socks.append(s)
while True:
    for s in socks:
        s.send(b"\xff" * 6 + s.getsockname()[4] + b"\x88\xb5" + bytes(46))
    time.sleep(0.02)' \$(for dev in /sys/class/net/*/device; do basename "\$(dirname "\$dev")"; done)
}
kernel_view
"$netprobe"
only_modules Network
chatter &
chatter_pid=\$!
# Under emulation the sender takes seconds to start: until each adapter has received.
for n in \$(seq 100); do
  quiet=0
  for dev in /sys/class/net/*/device; do [ "\$(cat "\$(dirname "\$dev")/statistics/rx_packets")" -gt 0 ] || quiet=1; done
  [ \$quiet = 0 ] && break
  sleep 0.2
done
ip_frames ip-before
"$bin/vsldiag" -s -f
ip_frames ip-after
kill \$chatter_pid
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
printf '[Remote Tests]\nNumberOfTests=2\n1=Network1, ROM Test\n2=Network2, ROM Test\n' > VN_RTEST.INI
"$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
"$netmodprobe" --rom
bed_ask linkoff
kernel_view down | sed 's/^kernel/after-kernel/'
"$netprobe" | sed 's/^adapter/after/'
GUEST
if asked linkoff; then
  monitor "set_link nic0 off"
  answer linkoff
else
  fail "the guest never got to the link change"
fi
in_guest_end
expect_status 0

# Every adapter the kernel reports, as the library reads it.
adapters=0
while read -r _ name driver pci perm speed connected; do
  adapters=$((adapters + 1))
  line=$(grep -E "^adapter $name " "$out" || true)
  [ -n "$line" ] || { fail "the library did not find $name"; continue; }
  for field in "$driver" "$pci" "speed=${speed#speed=}" "$connected"; do
    [[ " $line " == *" $field "* ]] || fail "$name: the kernel reports $field, the library: $line"
  done
  [[ "$line" == *"perm=${perm#perm=}"* ]] || fail "$name: permanent address ${perm#perm=} not in: $line"
done < <(grep -E '^kernel ' "$out")
[ "$adapters" -eq 2 ] || fail "the kernel reported $adapters adapters, not 2"
expect '^adapter [^ ]+ driver=e1000 pci=8086:100e .*perm=52:54:00:be:d0:01 .*connected=yes .*eeprom=pass words=64$'
expect '^adapter [^ ]+ driver=8139cp pci=10ec:8139 .*perm=52:54:00:be:d0:02 '
expect '^after-kernel [^ ]+ driver=e1000 .*connected=no$'
expect '^after [^ ]+ driver=e1000 .*connected=no '
expect '^after [^ ]+ driver=8139cp .*connected=yes '

# The report's counts of each adapter, between ip's before and after it.
report="$files/VSLDIAG.OUT"
declare -A report_rx report_tx
while read -r name rx tx; do
  report_rx[$name]=$rx report_tx[$name]=$tx
done < <(tr -d '\r' < "$report" | awk '
  /^Network Controller / { n = $NF; gsub(/[()]/, "", n) }
  /Frames Received Without Errors/ { rx[n] = $NF }
  /Frames Transmitted Without Errors/ { tx[n] = $NF }
  END { for (n in rx) print n, rx[n], tx[n] }')
counted=0
while read -r _ name rx_before tx_before; do
  read -r _ _ rx_after tx_after < <(grep -E "^ip-after $name " "$out") || true
  counted=$((counted + 1))
  rx=${report_rx[$name]:-none} tx=${report_tx[$name]:-none}
  [[ $rx =~ ^[0-9]+$ && $rx -ge $rx_before && $rx -le ${rx_after:-0} ]] ||
    fail "$name: the report's received frames $rx, ip's $rx_before before and $rx_after after"
  [[ $tx =~ ^[0-9]+$ && $tx -ge $tx_before && $tx -le ${tx_after:-0} ]] ||
    fail "$name: the report's transmitted frames $tx, ip's $tx_before before and $tx_after after"
  [ "$rx_before" -gt 0 ] && [ "$tx_before" -gt 0 ] || fail "$name: no frames crossed the hub ($rx_before, $tx_before)"
done < <(grep -E '^ip-before ' "$out")
[ "$counted" -eq 2 ] || fail "ip counted $counted adapters, not 2"

# Both ROM tests passed at the default (end user's) level; the e1000's
# checked its EEPROM, the rtl8139's did not claim to.
expect '^Ended: Network Controller1: ROM Test Passed'
expect '^Ended: Network Controller2: ROM Test Passed'
grep -q '^vsldiag ended with' "$out" && fail "the remote ROM tests did not all pass"
e1000=$(grep -E '^adapter [^ ]+ driver=e1000 ' "$out" | head -1 | cut -d' ' -f2)
rtl=$(grep -E '^adapter [^ ]+ driver=8139cp ' "$out" | head -1 | cut -d' ' -f2)
expect "^rom $e1000 passed 0$"
expect "^rom-log $e1000 Checked the EEPROM: its words sum to BABAh, words summed: 64$"
expect "^rom-log $e1000 Checked the adapter's permanent address: 52-54-00-BE-D0-01$"
expect "^rom $rtl passed 0$"
expect "^rom-log $rtl EEPROM not checked: "
grep -q "^rom-log $rtl Checked the EEPROM" "$out" && fail "the rtl8139's ROM test claims an EEPROM check"
finish
