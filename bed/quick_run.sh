# The part of the quick-run cases both PCs share: the inspection report,
# then an unattended quick run of everything the modules find
# (`vsldiag -as -aq -ax`), on healthy emulated hardware. Sourced by a case
# after lib.sh; quick_run checks that the run passed and that each
# disk is listed once, by the disk module, with its IDENTIFY model and
# serial (quick_run SET MODEL SERIAL).
quick_run() {
  in_guest "$1" 540 <<GUEST
# Emulated memory is slow: the memory test takes a small amount, as in the
# memory case (over the whole 1 GiB it takes more than a minute).
printf '[Memory]\nTestMemoryLimitMB=16\n' > VSLDIAG.INI
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT ACT_CFG.INI "\$BED_FILES/"
status=0
# The guest is the bed's own PC: its ports may be written, so the tests that
# write a UART's registers test them instead of ending aborted.
VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -as -aq -ax -glog.txt -eerrors.txt || status=\$?
echo "quick run status \$status"
GUEST
  expect_status 0
  expect '^Run result: passed$'
  expect '^quick run status 0$'
  cfg="$files/ACT_CFG.INI"
  grep -q '^\[SCSI Hard Drive' "$cfg" && fail "the SCSI module lists an ATA disk"
  grep -q '^\[USB CD/DVD' "$cfg" && fail "a USB CD/DVD drive on a PC without one"
  grep -q '^\[IDE Hard Drive 2\]' "$cfg" && fail "a second IDE hard drive"
  sed -n '/^\[IDE Hard Drive 1\]/,/^\[/p' "$cfg" | grep -qx "Model=$2" || fail "IDE Hard Drive 1 is not $2"
  grep -qF "$3" "$files/VSLDIAG.OUT" || fail "the report names no serial $3"
}
