#!/usr/bin/env bash
# The disk module on the PC's IDE disk, diskette drive and USB stick on
# EHCI, and on the Q35's AHCI disk: each drive registered with the model,
# serial and firmware the guest's kernel reports, the diskette drive from the
# CMOS type byte; SMART data and thresholds read from QEMU's drives with good
# checksums. On each disk the read and verify tests and the SMART checks pass,
# and the read-write-read-compare tests pass through the write gate and leave
# the disk's data as it was. A short SMART self-test started on each disk
# completes and its entry is read back from the drive's self-test log.
# Standby through IDE pass-through passes the write gate and the drive's
# power state is read back; the file test writes its file on an ext2 file
# system of the disk. The diskette tests run on A: and a read-only B:. The
# stick is a removable drive the USB walk names; its read tests pass.
. "$(dirname "$0")/../lib.sh"

# guest_script: the kernel's view of the disks, the probe's, and a run of
# the program that identifies without testing, then one of the disk's tests.
guest_script() {
  cat <<GUEST
for i in \$(seq 100); do [ "\$(ls /sys/block | grep -c '^sd')" -ge $1 ] && break; sleep 0.2; done
# The USB stick (on the PC) gets a partition table as a formatted stick has:
# one partition past the first track on 64 heads and 32 sectors, the
# geometry the kernel then reports (without one it counts 1024 cylinders,
# and the read tests' walks, a device open per read, take half a minute).
stick=\$(grep -l '^1' /sys/block/sd*/removable 2> /dev/null | head -1 | xargs -r dirname | xargs -r basename)
if [ -n "\$stick" ]; then
  printf '\\x00\\x00\\x21\\x00\\x83\\x3f\\x20\\x01\\x20\\x00\\x00\\x00\\xe0\\x0f\\x00\\x00' |
    dd of=/dev/\$stick bs=1 seek=446 conv=notrunc status=none
  printf '\\x55\\xaa' | dd of=/dev/\$stick bs=1 seek=510 conv=notrunc status=none
  sync
fi
for d in /sys/block/sd*; do
  serial=\$(tail -c +5 \$d/device/vpd_pg80 2> /dev/null | tr -d '\000' | sed 's/^ *//;s/ *\$//')
  echo "kernel-disk \$(basename \$d) model \"\$(sed 's/ *\$//' \$d/device/model)\" rev \"\$(sed 's/ *\$//' \$d/device/rev)\" serial \"\$serial\" removable \$(cat \$d/removable)"
done
"$probe" cmos disk
# The SCSI module beside the disk module: it sizes the stick too.
only_modules Disk SCSI
"$bin/vsldiag" -s -f || echo "vsldiag status \$?"
cp ACT_CFG.INI drives/c/VSLDIAG.OUT "\$BED_FILES/"
# One run: the read, verify and SMART tests, and a read-write-read-compare
# through the write gate on the disk, filled first with data it must keep.
# The disk is the first fixed one.
disk=/dev/\$(basename \$(grep -l '^0' /sys/block/sd*/removable | head -1 | xargs dirname))
dd if=/dev/urandom of=\$disk bs=1M count=8 status=none 2> /dev/null || true
sync
md5sum \$disk > before.md5
# A short SMART self-test through the disk port, and its log entry read back.
VSLDIAG_WRITE_DEVICES=\$disk "$probe" selftest
{
  echo "[Remote Tests]"
  echo "NumberOfTests=\$([ -n "\$stick" ] && echo 8 || echo 6)"
  echo "1=HDIDE1, Sequential Read Test"
  echo "2=HDIDE1, Sequential Verify Test"
  echo "3=HDIDE1, Random Read Test"
  echo "4=HDIDE1, IDE Disk VigilMark Test"
  echo "5=HDIDE1, SMART Attribute Check"
  echo "6=HDIDE1, Random RWRC Test"
  # The stick's read tests, in the same run.
  if [ -n "\$stick" ]; then
    echo "7=HDIDE2, Sequential Read Test"
    echo "8=HDIDE2, Random Read Test"
  fi
} > VN_RTEST.INI
status=0
VSLDIAG_WRITE_DEVICES=\$disk "$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "test run status \$status"
echo 3 > /proc/sys/vm/drop_caches
md5sum -c before.md5 && echo "disk unchanged"
# Standby as the power-mode tests command it: refused without the write
# gate's consent, then sent, and the drive's power state read back.
"$probe" disk-power
VSLDIAG_WRITE_DEVICES=\$disk "$probe" disk-power
# The file write-read-compare test on a file system of the disk, as C:
# (on one of the two machines: a run of its own costs an identification).
modprobe ext4
if [ "${2:-}" = file ] && mke2fs -q -F \$disk && mkdir -p /tmp/cdrive && mount \$disk /tmp/cdrive; then
  printf '[Remote Tests]\nNumberOfTests=1\n1=HDIDE1, File Write Read Compare Test\n' > VN_RTEST.INI
  status=0
  VSLDIAG_DRIVE_C=/tmp/cdrive "$bin/vsldiag" -rvn_rtest.ini -gfile.txt -eferrors.txt || status=\$?
  echo "file test status \$status"
  echo "test.log \$(stat -c %s /tmp/cdrive/test.log 2> /dev/null)"
  umount /tmp/cdrive
fi
[ -b /dev/fd1 ] || exit 0
# The diskette tests on A: (writable) and B: (write-protected).
{
  echo "[Remote Tests]"
  echo "NumberOfTests=9"
  echo "1=Floppy1, Sequential Read Test"
  echo "2=Floppy1, Random Read Test"
  echo "3=Floppy1, Sequential Verify Test"
  echo "4=Floppy1, Sequential WRC Test"
  echo "5=Floppy1, Format Test"
  echo "6=Floppy1, Japanese Floppy 3Mode Test"
  echo "7=Floppy2, Sequential Read Test"
  echo "8=Floppy2, Floppy Disk Write Protect Test"
  echo "9=Floppy2, Sequential WRC Test"
} > VN_RTEST.INI
status=0
VSLDIAG_WRITE_DEVICES=/dev/fd0:/dev/fd1 "$bin/vsldiag" -rvn_rtest.ini -gflog.txt -eferrors.txt || status=\$?
echo "diskette run status \$status"
sed 's/^/diskette-error /' ferrors.txt 2> /dev/null
GUEST
}

# check_tests: the read, verify and SMART tests passed, the writing test
# passed and kept the data.
check_tests() {
  expect '^test run status 0$'
  for t in "Sequential Read Test" "Sequential Verify Test" "Random Read Test" "VigilMark Test" \
           "SMART Attribute Check" "Random RWRC Test"; do
    expect "^IDE Hard Drive 1: $t passed"
  done
  expect '^disk unchanged$'
  expect '^selftest [0-9] start ok log ok entries [1-9][0-9]* last-subcommand 1 last-status 0$'
  expect '^disk-power 0 standby refused '
  expect '^disk-power 0 standby ok check ok mode (00|FF) after-read FF$'
}

# check_file_test: the file test passed and left its file on the disk's
# file system.
check_file_test() {
  expect '^file test status 0$'
  expect '^IDE Hard Drive 1: File Write Read Compare Test passed'
  expect '^test.log 300000$'
}

# check_diskettes: on A: the reads, the verify, the write-read-compare and
# the track format pass (QEMU takes the format and writes nothing); the
# three-mode test fails, the kernel's medium being 1.44 MB only. On the
# read-only B: the read passes, the write-protect test sees the protection
# (and, nobody there to swap diskettes, that it stays) and the writes fail.
check_diskettes() {
  for t in "Sequential Read Test" "Random Read Test" "Sequential Verify Test" "Sequential WRC Test" "Format Test"; do
    expect "^Diskette Drive1: $t passed"
  done
  expect "Diskette Drive1: Japanese Floppy 3Mode Test:test failed, error code: 006000011"
  expect "^Diskette Drive2: Sequential Read Test passed"
  expect "Diskette Drive2: Write Protect Test:test failed, error code: 006000022\$"
  expect "^   Diskette Still WriteProtected\$"
  expect "Diskette Drive2: Sequential WRC Test:test failed, error code: 006002012"
  expect '^diskette run status 1$'
}

# check_stick: the USB stick is a removable disk to the kernel, the module
# registers it as a removable drive of its size (the SCSI module's size of
# it agrees) and its USB walk names it as a storage device; its read tests
# pass.
check_stick() {
  grep -qE '^kernel-disk sd[a-z]+ model "QEMU HARDDISK" rev "[^"]*" serial "[^"]*" removable 1$' "$out" ||
    fail "the kernel reports no USB stick"
  sed -n '/^\[Removable Hard Drive 2\]/,/^\[/p' "$files/ACT_CFG.INI" | grep -qx 'Size=2' ||
    fail "the USB stick is not registered as a 2 MB removable drive"
  # The SCSI module's size of the same stick (its 4096 blocks) agrees.
  sed -n '/^\[SCSI Hard Drive 1\]/,/^\[/p' "$files/ACT_CFG.INI" | grep -qx 'Size=2' ||
    fail "the SCSI module's size of the USB stick is not 2 MB"
  expect '^usb-storage 1 "[^"]+"$'
  for t in "Sequential Read Test" "Random Read Test"; do
    expect "^IDE Hard Drive 2: $t passed"
  done
}

# check_drive MODEL SERIAL FIRMWARE SECTION: the kernel reports the drive so,
# the probe reads its identity and SMART pages, the module registers it.
check_drive() {
  local model="$1" serial="$2" firmware="$3" section="$4"
  grep -qE "^kernel-disk sd[a-z]+ model \"${model:0:16}\" rev \"$firmware\" serial \"$serial\"" "$out" ||
    fail "the kernel reports no disk $model/$serial/$firmware"
  expect "^disk [0-9] identify ok model \"$model\" serial \"$serial\" firmware \"$firmware\" smart-data ok thresholds ok$"
  local cfg="$files/ACT_CFG.INI"
  for item in "Model=$model" "Firmware=$firmware" "ModelFirmware=$model/$firmware" "Position=Master"; do
    sed -n "/^\[$section\]/,/^\[/p" "$cfg" | grep -qxF "$item" || fail "[$section] has no $item"
  done
  grep -qF "$serial" "$files/VSLDIAG.OUT" || fail "the report names no serial $serial"
}

in_guest pc-disk 480 < <(guest_script 2 file)
expect_status 0
check_drive BED-IDE-DISK-0 BEDIDE0001 1.02 "IDE Hard Drive 1"
cfg="$files/ACT_CFG.INI"
sed -n '/^\[IDE Hard Drive 1\]/,/^\[/p' "$cfg" | grep -qx 'ControllerType=PATA' || fail "the IDE disk is not on a PATA controller"
sed -n '/^\[IDE Hard Drive 1\]/,/^\[/p' "$cfg" | grep -qx 'Controller=Primary' || fail "the IDE disk is not on the primary channel"
# QEMU's 1.44 MB drive: type 4 in the high nibble of CMOS byte 10h.
expect '^cmos 10 4[0-9A-F]$'
sed -n '/^\[Floppy Drive 1\]/,/^\[/p' "$cfg" | grep -qx 'Size=1.44' || fail "no 1.44 MB diskette drive"
check_tests
check_file_test
check_diskettes
check_stick

in_guest q35-disk 300 < <(guest_script 1)
expect_status 0
check_drive BED-SATA-DISK-0 BEDSATA0001 2.01 "IDE Hard Drive 1"
check_tests
finish
