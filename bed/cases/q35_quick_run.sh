#!/usr/bin/env bash
# A healthy ICH9 (Q35) PC passes an unattended quick run; its SATA disk on
# AHCI, also a SCSI unit through the kernel's translation, is listed once,
# by the disk module.
. "$(dirname "$0")/../lib.sh"
. "$src/bed/quick_run.sh"
quick_run q35 BED-SATA-0 BEDSATA0001
finish
