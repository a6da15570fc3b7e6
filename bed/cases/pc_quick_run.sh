#!/usr/bin/env bash
# A healthy i440FX PC (its IDE disk and CD-ROM drive, diskette, legacy
# ports) passes an unattended quick run, with the default settings (the
# serial register tests not started, named) and with the hardware-write
# setting. The IDE disk is the disk module's
# alone; the CD-ROM drive is the SCSI module's CD-ROM, never a USB CD/DVD
# drive.
. "$(dirname "$0")/../lib.sh"
. "$src/bed/quick_run.sh"
quick_run pc BED-IDE-0 BEDIDE0001 serial
grep -q '^\[CD-ROM / Power Drive 1\]' "$cfg" || fail "the CD-ROM drive is not the SCSI module's"
finish
