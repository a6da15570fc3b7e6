#!/usr/bin/env bash
# The PC's PS/2 keyboard and mouse and a USB keyboard and mouse on xHCI, as
# the input module identifies them: the names the guest's kernel lists, and
# the USB devices with the ids sysfs gives them.
. "$(dirname "$0")/../lib.sh"
in_guest pc-input 300 <<GUEST
# USB devices come up after the controller's driver binds.
for i in \$(seq 50); do [ "\$(ls /sys/bus/usb/devices | grep -c '^[0-9]-[0-9]\$')" -ge 2 ] && break; sleep 0.2; done
sed -n 's/^N: Name="\(.*\)"\$/kernel-name \1/p' /proc/bus/input/devices
for d in /sys/bus/usb/devices/[0-9]-[0-9]*; do
  [ -f "\$d/idVendor" ] && echo "sysfs-usb \$(cat \$d/idVendor):\$(cat \$d/idProduct)"
done
"$probe" input
only_modules Input
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
GUEST
expect_status 0
report="$files/VSLDIAG.OUT"
# Every keyboard and mouse of the kernel's list is one of the host back end's.
for kind in keyboard mouse; do
  grep -q "^input $kind " "$out" || fail "the back end lists no $kind"
done
keyboard=$(sed -n 's/^input keyboard bus 0011 id [0-9a-f:]* "\(.*\)"$/\1/p' "$out" | head -n 1)
mouse=$(sed -n 's/^input mouse bus 0011 id [0-9a-f:]* "\(.*\)"$/\1/p' "$out" | tail -n 1)
[ -n "$keyboard" ] && grep -qxF "kernel-name $keyboard" "$out" || fail "no PS/2 keyboard of the kernel's list"
[ -n "$mouse" ] && grep -qxF "kernel-name $mouse" "$out" || fail "no PS/2 mouse of the kernel's list"
# The walk reaches both USB devices with the ids sysfs has.
for id in $(sed -n 's/^sysfs-usb //p' "$out"); do
  grep -qE "^usb [0-9]+ [0-9]+ id $id \".*\" hid \"USB (Keyboard|Mouse)\"$" "$out" || fail "the USB walk misses $id"
done
expect '^usb [0-9]+ [0-9]+ id .* hid "USB Keyboard"$'
expect '^usb [0-9]+ [0-9]+ id .* hid "USB Mouse"$'
# The report's Input Devices page names them as the module identified them.
grep -qF "$keyboard (PS/2)" "$report" || fail "the report names no keyboard \"$keyboard (PS/2)\""
grep -qF "$mouse (PS/2)" "$report" || fail "the report names no mouse \"$mouse (PS/2)\""
expect 'USB Keyboard' "$report"
expect 'USB Mouse' "$report"
finish
