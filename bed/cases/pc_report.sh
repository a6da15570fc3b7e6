#!/usr/bin/env bash
# The i440FX PC as the libraries and the inspection report see it: firmware
# tables, CMOS clock, PCI functions, processors and the devices' resources,
# each as the device set made it.
. "$(dirname "$0")/../lib.sh"
in_guest pc 300 <<GUEST
# The guest's clock moves away from the RTC: a date read from CMOS shows.
date -s "2031-07-04 12:00:00" > /dev/null
"$probe" processors rtc pci smbios devices
only_modules Inspect Memory
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
GUEST
expect_status 0
expect '^processors 2$'
expect '^rtc 2026-03-14 09:(2[6-9]|3[0-9]):'
expect '^pci 00:00\.0 8086:1237 class 060000$'
expect '^pci 00:01\.0 8086:7000 class 060100$'
expect '^pci 00:01\.1 8086:7010 class 010180$'
expect '^smbios bios vendor "Bedfirm" version "BF-2\.07" date "03/14/2025"$'
expect '^smbios system maker "Bedworks" product "Bed PC 440"$'
expect '^smbios memory "DIMM 1" size 512 MB speed 667 maker "Bedram" part "BR-512-667"$'
expect '^smbios memory "DIMM 2" size 512 MB speed 800 maker "Bedram" part "BR-512-800"$'
expect '^device "keyboard" I/O 60-60 I/O 64-64 irq 1( |$)'
expect '^device "ttyS0" I/O 3F8-3FF irq 4$'
expect '^device "ttyS1" I/O 2F8-2FF irq 3$'
expect '^device "floppy" I/O 3F2-3F2 .*irq 6 dma 2$'
expect '^device "rtc0" I/O 70-77 irq 8$'
expect '^device "parport0" I/O 378-37A irq 7$'
report="$files/VSLDIAG.OUT"
expect '^Product  [. ]*  Bed PC 440$' "$report"
expect "Bios Vendor's Name [. ]* Bedfirm$" "$report"
expect '^  Bios Version [. ]* BF-2\.07$' "$report"
expect '^  Bios Release Date [. ]* 3/14/25$' "$report"
expect '^  DIMM Slot  1 \(DDR2\) [. ]* 512 Megabytes$' "$report"
expect '^  DIMM Slot  2 \(DDR2\) [. ]* 512 Megabytes$' "$report"
expect '^Total Memory [. ]* 1024 Megabytes$' "$report"
finish
