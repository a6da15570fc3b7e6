# The part of the quick-run cases both PCs share: the inspection report,
# then an unattended quick run of everything the modules find
# (`vsldiag -as -aq -ax`), on healthy emulated hardware, with the default
# settings and then with the hardware-write setting. Sourced by a case after
# lib.sh; quick_run checks that both runs passed and that each
# disk is listed once, by the disk module, with its IDENTIFY model and
# serial (quick_run SET MODEL SERIAL [serial]; with "serial", that COM1's
# register test waits for the setting and its internal loop-back passes
# without it).
quick_run() {
  in_guest "$1" 540 <<GUEST
# Emulated memory is slow: the memory test takes a small amount, as in the
# memory case (over the whole 1 GiB it takes more than a minute).
printf '[Memory]\nTestMemoryLimitMB=16\n' > VSLDIAG.INI
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT ACT_CFG.INI "\$BED_FILES/"
# First with the default settings, as a technician's first run: the tests
# that write a UART's registers are not started, named with the setting.
status=0
env -u VSLDIAG_ALLOW_HW_WRITES "$bin/vsldiag" -as -aq -ax || status=\$?
echo "default quick run status \$status"
# The guest is the bed's own PC: its ports may be written, so with the
# setting those tests run too.
status=0
VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -as -aq -ax -glog.txt -eerrors.txt || status=\$?
echo "quick run status \$status"
GUEST
  expect_status 0
  local first second
  first=$(sed -n '1,/^default quick run status /p' "$out")
  second=$(sed -n '/^default quick run status /,$p' "$out")
  grep -qx 'default quick run status 0' <<< "$first" || fail "the default quick run did not end with status 0"
  grep -qx 'Run result: passed' <<< "$first" || fail "the default quick run did not pass"
  grep -q '^Started: Serial Port[0-9]*: Register Test' <<< "$first" && fail "a register test started without the setting"
  grep -qx 'Run result: passed' <<< "$second" || fail "the quick run with the setting did not pass"
  grep -qx 'quick run status 0' <<< "$second" || fail "the quick run with the setting did not end with status 0"
  if [ "${4:-}" = serial ]; then
    grep -qx 'Serial Port1: Register Test: not started: needs VSLDIAG_ALLOW_HW_WRITES=1' <<< "$first" ||
      fail "the default quick run did not name COM1's register test as not started"
    grep -q '^Ended: Serial Port1: Internal Loopback Test Passed' <<< "$first" ||
      fail "the internal loop-back did not pass through the driver's loop-back mode"
    grep -q '^Ended: Serial Port1: Register Test Passed' <<< "$second" || fail "the setting did not run the register test"
  fi
  cfg="$files/ACT_CFG.INI"
  grep -q '^\[SCSI Hard Drive' "$cfg" && fail "the SCSI module lists an ATA disk"
  grep -q '^\[USB CD/DVD' "$cfg" && fail "a USB CD/DVD drive on a PC without one"
  grep -q '^\[IDE Hard Drive 2\]' "$cfg" && fail "a second IDE hard drive"
  sed -n '/^\[IDE Hard Drive 1\]/,/^\[/p' "$cfg" | grep -qx "Model=$2" || fail "IDE Hard Drive 1 is not $2"
  grep -qF "$3" "$files/VSLDIAG.OUT" || fail "the report names no serial $3"
}
