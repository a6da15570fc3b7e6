#!/usr/bin/env bash
# The inspection module on the i440FX PC: its SMBIOS items, PCI inventory,
# CMOS dump and logical drives against dmidecode, lspci, the CMOS ports and df.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../insp_checks.sh"
insp_run pc 300
insp_check
finish
