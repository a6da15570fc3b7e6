#!/usr/bin/env bash
# An e1000 and an rtl8139 on one QEMU hub (nothing outside QEMU): the
# network library finds both with the driver names, PCI ids and permanent
# addresses the guest's kernel reports, reads the e1000's EEPROM through the
# kernel with its checksum passing, and reports link speed and state as
# ethtool does; after the monitor's set_link off the e1000 reads
# disconnected.
. "$(dirname "$0")/../lib.sh"
netprobe="$build/bed/bin/vsl_netprobe"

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
kernel_view
"$netprobe"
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
finish
