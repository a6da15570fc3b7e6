#!/usr/bin/env bash
# Three USB host controllers (UHCI with a hub, EHCI, xHCI) as the USB module
# identifies them: the controllers the kernel binds, the devices, ports and
# speeds of sysfs in the module's settings, the root hub and descriptor
# tests, and a device taken away from QEMU's monitor missing from the next walk.
. "$(dirname "$0")/../lib.sh"
in_guest_start pc-usb 400 <<GUEST
for i in \$(seq 100); do [ "\$(ls /sys/bus/usb/devices | grep -c '^[0-9]-[0-9.]*\$')" -ge 5 ] && break; sleep 0.2; done
for r in /sys/bus/usb/devices/usb*; do
  pci=\$(readlink -f \$r/..)
  echo "sysfs-hcd \$(basename \$r) \$(basename \$(readlink \$pci/driver)) \$(cat \$pci/vendor):\$(cat \$pci/device) speed \$(cat \$r/speed) ports \$(cat \$r/maxchild)"
done
for d in /sys/bus/usb/devices/[0-9]-[0-9]*; do
  [ -f "\$d/idVendor" ] && echo "sysfs-usb \$(basename \$d) \$(cat \$d/idVendor):\$(cat \$d/idProduct) speed \$(cat \$d/speed)"
done
cat > VN_RTEST.INI <<'LIST'
[Remote Tests]
NumberOfTests=5
1=USB1, RootHub
2=USB1, MouseDesc
3=USB1, PenDrive
4=USB1, Descriptor
5=USB1, Speed
LIST
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/first.OUT"
cp MOD_USB.INI "\$BED_FILES/first.INI"
"$bin/vsldiag" -rvn_rtest.ini -e"\$BED_FILES/errors.txt" -g"\$BED_FILES/log.txt" || echo "remote-status \$?"
bed_ask detach
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/second.OUT"
cp MOD_USB.INI "\$BED_FILES/second.INI"
GUEST
asked detach || fail "the guest never asked for the mouse to go"
monitor "device_del mouse"
sleep 3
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
# The devices of sysfs are the walk's, with their vendor and product ids.
for id in $(sed -n 's/^sysfs-usb [^ ]* \([0-9a-f:]*\) .*/\1/p' "$out"); do
  vendor=$(echo "${id%%:*}" | tr a-f A-F); product=$(echo "${id##*:}" | tr a-f A-F)
  grep -qE "^VendorId[0-9]+=$vendor" "$files/first.INI" || fail "the walk misses vendor $vendor"
  grep -qE "^DeviceId[0-9]+=$product" "$files/first.INI" || fail "the walk misses product $product"
done
expect 'USB Keyboard' "$first"
expect 'USB Mouse' "$first"
expect 'Generic USB Hub|USB Hub' "$first"
# The walk's speeds: the stick on EHCI is high speed, the mouse on UHCI low or full.
expect 'Device Bus Speed +High' "$first"
expect 'Device Bus Speed +(Low|Full)' "$first"
# Root hub passes; the test board and USBSpeed.ini are missing, as the errors say.
expect 'Root Hub Detect Test.*Passed|Ended: .*Root Hub Detect Test Passed'
expect '115024' "$files/errors.txt"
expect '115701' "$files/errors.txt"
# The mouse and the stick are attached: their descriptor tests report nothing.
grep -q '115501' "$files/errors.txt" && fail "the mouse descriptor test failed"
grep -q '115601' "$files/errors.txt" && fail "the pen drive descriptor test failed"
# The mouse taken away is missing from the next walk.
grep -q 'USB Mouse' "$second" && fail "the mouse is still walked after device_del"
grep -q 'USB Keyboard' "$second" || fail "the keyboard is missing from the second walk"
finish
