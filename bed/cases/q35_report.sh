#!/usr/bin/env bash
# The ICH9 PC: its PCI functions, its SMBus adapter, the AHCI disk and the
# firmware tables, as the libraries and the report see them.
. "$(dirname "$0")/../lib.sh"
in_guest q35 300 <<GUEST
"$probe" processors rtc pci smbios
cat /sys/class/i2c-dev/*/name
for d in /sys/block/sd*; do echo "disk \$(basename \$d) \$(cat \$d/device/model)"; done
only_modules Inspect Memory
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"; sed -n "/^Memory/,/^Total Memory/p" drives/c/VSLDIAG.OUT
GUEST
expect_status 0
expect '^processors 2$'
expect '^rtc 2026-05-20 14:'
expect '^pci 00:00\.0 8086:29c0 class 060000$'
expect '^pci 00:1f\.0 8086:2918 class 060100$'
expect '^pci 00:1f\.2 8086:2922 class 010601$'
expect '^pci 00:1f\.3 8086:2930 class 0c0500$'
expect '^SMBus I801 adapter'
expect '^disk sda BED-SATA-0'
expect '^smbios bios vendor "Bedfirm" version "BF-3\.11" date "05/20/2026"$'
expect '^smbios memory "DIMM A" size 1024 MB speed 1066 maker "Bedram" part "BR-1G-1066"$'
report="$files/VSLDIAG.OUT"
expect '^Product  [. ]*  Bed PC Q35$' "$report"
expect '^  DIMM Slot  1 \(Synchronous\) [. ]* 1024 Megabytes$' "$report"
finish
