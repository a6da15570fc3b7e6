#!/usr/bin/env bash
# Three USB host controllers (UHCI with a hub, EHCI, xHCI) as the USB module
# identifies them: the controllers the kernel binds, by name and PCI ids, the
# devices, ports and speeds of sysfs in the module's settings, each device at
# its own speed and with its vendor named as lsusb names it, the root hub and
# descriptor tests, and a device taken away from QEMU's monitor missing from
# the next walk.
. "$(dirname "$0")/../lib.sh"
in_guest_start pc-usb 400 <<GUEST
for i in \$(seq 100); do [ "\$(ls /sys/bus/usb/devices | grep -c '^[0-9]-[0-9.]*\$')" -ge 5 ] && break; sleep 0.2; done
for r in /sys/bus/usb/devices/usb*; do
  pci=\$(readlink -f \$r/..)
  echo "sysfs-hcd \$(basename \$r) \$(basename \$(readlink \$pci/driver)) \$(cat \$pci/vendor):\$(cat \$pci/device) speed \$(cat \$r/speed) ports \$(cat \$r/maxchild)"
done
for d in /sys/bus/usb/devices/[0-9]-[0-9]*; do
  [ -f "\$d/idVendor" ] || continue
  echo "sysfs-usb \$(basename \$d) \$(cat \$d/idVendor):\$(cat \$d/idProduct) speed \$(cat \$d/speed)"
  lsusb -v -s "\$(cat \$d/busnum):\$(cat \$d/devnum)" 2> /dev/null | sed -n 's/^ *idVendor *0x\([0-9a-f]*\) *\(.*\)\$/lsusb-vendor \1 \2/p'
done
only_modules USB
cat > VN_RTEST.INI <<'LIST'
[Remote Tests]
NumberOfTests=10
1=USB1, RootHub
2=USB1, MouseDesc
3=USB1, PenDrive
4=USB1, Descriptor
5=USB1, Speed
6=USB1, NodeEnum
7=USB2, NodeEnum
8=USB3, NodeEnum
9=USB4, NodeEnum
10=USB1, MultiPort
LIST
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/first.OUT"
VSLDIAG_DEBUG_OUTPUT="\$BED_FILES/debug.txt" "$bin/vsldiag" -rvn_rtest.ini -e"\$BED_FILES/errors.txt" -g"\$BED_FILES/log.txt" || echo "remote-status \$?"
bed_ask detach
# The kernel lets the mouse go a little after the monitor took it away.
for i in \$(seq 50); do grep -qs 'USB Mouse' /sys/bus/usb/devices/*/product || break; sleep 0.2; done
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/second.OUT"
GUEST
asked detach || fail "the guest never asked for the mouse to go"
monitor "device_del mouse"
answer detach
in_guest_end
expect_status 0
first="$files/first.OUT"
second="$files/second.OUT"
# Every controller the kernel bound is one of the module's, by its driver's name.
for driver in $(sed -n 's/^sysfs-hcd [^ ]* \([^ ]*\) .*/\1/p' "$out" | sort -u); do
  case "$driver" in
    uhci_hcd) name="Standard Universal PCI to USB Host Controller" ;;
    ehci-pci) name="Standard Enhanced PCI to USB Host Controller" ;;
    xhci_hcd) name="USB xHCI Compliant Host Controller" ;;
    *) fail "a controller driver the case does not know: $driver"; continue ;;
  esac
  grep -qF "$name" "$first" || fail "the report has no controller \"$name\" ($driver)"
done
# Each controller is reached by its PCI function: the interface path the
# module opens names the ids the kernel reports.
log="$files/debug.txt"
while read -r _ hub _ id _; do
  vendor=$(echo "${id%%:*}" | sed 's/^0x//' | tr a-f A-F); device=$(echo "${id##*:}" | sed 's/^0x//' | tr a-f A-F)
  grep -q "Symbolic Link: (.*PCI#VEN_${vendor}&DEV_${device}#" "$log" ||
    fail "the module opens no controller of $hub's PCI ids $vendor:$device"
done < <(grep '^sysfs-hcd ' "$out")
[ "$(grep -o 'Symbolic Link: (.*PCI#VEN_[^)]*' "$log" | sort -u | wc -l)" -eq "$(grep -c '^sysfs-hcd ' "$out")" ] ||
  fail "the module's controller paths are not the root hubs of sysfs"
# The walk's report of each controller (its Node Enumeration test writes
# it to the debugger output) has the devices of sysfs with their ids, each
# at its own speed: "VVVV:PPPP speed" of every device it shows.
walked="$(awk '
  { sub(/\r$/, "") }
  /Device Bus Speed: / { speed = $NF }
  /^ *Vendor: 0x/ { vendor = substr($2, 3); product = "" }
  /^ *Product: 0x/ && vendor != "" { print vendor ":" substr($2, 3) " " speed; vendor = "" }' "$log" | sort -u)"
while read -r _ path id _ speed; do
  vendor=$(echo "${id%%:*}" | tr a-f A-F); product=$(echo "${id##*:}" | tr a-f A-F)
  case "$speed" in 1.5) want=Low ;; 12) want=Full ;; 480) want=High ;; *) want=Super ;; esac
  grep -qx "$vendor:$product $want" <<< "$walked" ||
    fail "the walk shows no $vendor:$product ($path) at its speed $want: $(grep "^$vendor:$product " <<< "$walked" | tr '\n' ' ')"
done < <(grep '^sysfs-usb ' "$out")
# Each device's vendor is named as lsusb names it.
while read -r _ vendor name; do
  [ -n "$name" ] || continue
  grep -qF "Vendor: 0x$(echo "$vendor" | tr a-f A-F) ($name)" "$log" || fail "the walk does not name vendor $vendor \"$name\""
done < <(grep '^lsusb-vendor ' "$out")
[ "$(grep -c '^lsusb-vendor ' "$out")" -eq "$(grep -c '^sysfs-usb ' "$out")" ] || fail "lsusb did not describe every device"
expect 'USB Keyboard' "$first"
expect 'USB Mouse' "$first"
# The report's controllers, one a root hub of sysfs.
[ "$(grep -c '^ *USB Controller' "$first")" -eq "$(grep -c '^sysfs-hcd ' "$out")" ] ||
  fail "the report's controllers are not the root hubs of sysfs"
# Root hub passes; the test board and USBSpeed.ini are missing, as the errors say.
expect 'Ended: USB Controller1: Root Hub Detect Test Passed'
expect 'Ended: USB Controller1: Mouse Descriptor Test Passed'
expect 'Ended: USB Controller1: Test Device Descriptor Test Passed'
expect 'Ended: USB Controller1: Descriptor Test Failed'
expect 'Ended: USB Controller1: USB 2.0 Device Speed Test Failed'
# Unattended, the multiport question is answered No: the test ends aborted.
expect 'Ended: USB Controller1: MultiPort Test Aborted'
expect '115024' "$files/errors.txt"
expect '115702' "$files/errors.txt"
expect 'USB speed file USBSpeed.ini missing' "$files/errors.txt"
# The mouse and the stick are attached, their descriptors whole: their
# descriptor tests report nothing.
grep -Eq '11550[12]' "$files/errors.txt" && fail "the mouse descriptor test failed"
grep -Eq '11560[12]' "$files/errors.txt" && fail "the pen drive descriptor test failed"
# The mouse taken away is missing from the next walk.
grep -q 'USB Mouse' "$second" && fail "the mouse is still walked after device_del"
grep -q 'USB Keyboard' "$second" || fail "the keyboard is missing from the second walk"
finish
