#!/usr/bin/env bash
# The storage test module on the scsi set: every QEMU disk and the kernel's
# debug disk become hard drives with their identity in ACT_CFG.INI; the
# sequential read passes on the clean disks and fails on the debug disk's
# bad block, naming it. The debug disk's VERIFY does not read the medium, so
# the sequential verify passes there: the unit's own answer. The random
# read and verify pass on the clean disks (QEMU's MegaRAID fails every
# command that moves no data, VERIFY among them, so its disk only reads).
# The writing tests are refused on a disk the write gate was not told of
# (aborted), and pass where it was, leaving every block of the disks as it
# was. Writes through the gate are slow under emulation (about a second a
# block), so the region test runs on one disk. The writing run also meets
# the guest's own tape library (tgt's tape drive and changer over the
# guest's iSCSI loopback): both are identified with tgt's identity, the
# changer's inventory passes, and the tape write-read-compare, whose
# data-loss question an unattended run declines, ends canceled with the
# tape unwritten. Then the tape probe plays the operator: the
# write-read-compare passes and the changer moves a cartridge to the drive
# and back.
. "$(dirname "$0")/../lib.sh"
in_guest scsi 540 <<GUEST
# The disk module beside the SCSI module: it must not take a CD-ROM drive.
only_modules SCSI Disk
{
  echo "[Remote Tests]"
  echo "NumberOfTests=14"
  for n in 1 2 3 4 5; do echo "\$n=HDSCSI\$n, Sequential Read Test"; done
  echo "6=HDSCSI5, Sequential Verify Test"
  for n in 1 2 3 4; do echo "\$((n + 6))=HDSCSI\$n, Random Read Test"; done
  echo "11=HDSCSI1, Random Verify Test"
  echo "12=HDSCSI3, Random Verify Test"
  echo "13=HDSCSI4, Random Verify Test"
  echo "14=HDSCSI1, Region Test"
} > VN_RTEST.INI
status=0
"$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "vsldiag status \$status"
cp ACT_CFG.INI errors.log "\$BED_FILES/"

# A debug disk of 1 MB in 4,096-byte blocks with its medium error on its
# last block (255): the factory line's sequential read, which visits every
# block, finds it. (A read a call is slow under emulation: the 8 MB disk
# would take minutes, 1 MB of 512-byte blocks more than one.)
debug_disk() { rmmod scsi_debug && modprobe scsi_debug dev_size_mb=\$1 opts=2 medium_error_start=\$2 medium_error_count=\$3 \${4:+sector_size=\$4}; }
debug_disk 1 255 1 4096
mkdir last && cd last
printf '[Diagnostics]\nFactoryPrompts=Yes\n' > VSLDIAG.INI
only_modules SCSI Disk
printf '[Remote Tests]\nNumberOfTests=1\n1=HDSCSI5, Sequential Read Test\n' > VN_RTEST.INI
status=0
"$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "last block run status \$status"
cp errors.log "\$BED_FILES/last-errors.log"
cd ..
debug_disk 8 1000 4

# The clean disks, by model, filled with data the writing tests must keep.
disks=
for d in /sys/block/sd*; do
  case "\$(cat \$d/device/model)" in
    LSI-DISK-0*|MR-DISK-0*|VIRTIO-DISK-0*|VIRTIO-DISK-1*) disks="\$disks /dev/\${d##*/}" ;;
  esac
done
echo "clean disks:\$disks"
for dev in \$disks; do dd if=/dev/urandom of=\$dev bs=1M count=8 status=none 2> /dev/null || true; done
sync
md5sum \$disks > before.md5
# The guest's own tape library (tgt over the guest's iSCSI loopback) for
# the tape and changer tests of the writing run.
. "$src/bed/tape_library.sh"
{
  echo "[Remote Tests]"
  echo "NumberOfTests=7"
  for n in 1 2 3 4; do echo "\$n=HDSCSI\$n, Sequential RWRC Test"; done
  echo "5=HDSCSI4, Region Test"
  echo "6=TAPE1, TapeWRC"
  echo "7=CHANGER1, ForceInventory"
} > VN_RTEST.INI
rm -f errors.log
status=0
VSLDIAG_WRITE_DEVICES=\$(echo \$disks \$tape_sg \$changer_sg | tr ' ' ':') "$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "writing run status \$status"
stamps() { for tag in VT0001 VT0002; do echo "stamps \$1 on \$tag \$(grep -ao 'QX ZVX ' \$tape_media/\$tag | wc -l)"; done; }
stamps before
# The operator's part, played by the probe: Yes to the data-loss questions,
# and in the move dialog the first full slot to the drive and back.
VSLDIAG_WRITE_DEVICES=\$tape_sg:\$changer_sg "$build/bed/bin/vsl_tapeprobe"
stamps after
echo 3 > /proc/sys/vm/drop_caches
md5sum -c before.md5 && echo "disks unchanged"
GUEST
expect_status 0
expect '^vsldiag status 1$'
# Discovery order: LSI, MegaRAID, virtio-scsi (targets 0 and 3), the debug disk.
cfg="$files/ACT_CFG.INI"
n=0
for model in LSI-DISK-0 MR-DISK-0 VIRTIO-DISK-0 VIRTIO-DISK-1 scsi_debug; do
  n=$((n + 1))
  grep -A1 -x "\[SCSI Hard Drive $n\]" "$cfg" | grep -qx "Model=$model" || fail "SCSI Hard Drive $n is not $model"
done
grep -q '^\[SCSI Hard Drive 6\]' "$cfg" && fail "a sixth hard drive"
# The SCSI CD-ROM drives are the SCSI module's, never the disk module's
# USB CD/DVD drives.
grep -q '^\[USB CD/DVD' "$cfg" && fail "a SCSI CD-ROM drive is a USB CD/DVD drive"
# Sizes in MB from the last block + 1 (16384 blocks are 8 MB, not 7).
n=0
for size in 8 8 16 8 8; do
  n=$((n + 1))
  grep -A4 -x "\[SCSI Hard Drive $n\]" "$cfg" | grep -qx "Size=$size" || fail "SCSI Hard Drive $n is not $size MB"
done
for n in 1 2 3 4; do expect "^SCSI Hard Drive $n: Sequential Read Test passed"; done
for n in 1 2 3 4; do expect "^SCSI Hard Drive $n: Random Read Test passed"; done
for n in 1 3 4; do expect "^SCSI Hard Drive $n: Random Verify Test passed"; done
expect '^SCSI Hard Drive 1: Region Test aborted$'
# The tape test declines its data-loss question unattended, so the run is
# incomplete rather than passed.
expect '^Run result: incomplete \(1 aborted\)$'
expect '^writing run status 2$'
for n in 1 2 3 4; do expect "^SCSI Hard Drive $n: Sequential RWRC Test passed"; done
expect '^SCSI Hard Drive 4: Region Test passed'
expect '^disks unchanged$'
expect '^Ended: SCSI Hard Drive 5: Sequential Read Test Failed'
expect '^Ended: SCSI Hard Drive 5: Sequential Verify Test Passed'
expect '^last block run status 1$'
expect 'SCSI Hard Drive 5: Sequential Read Test:test failed, error code: 065003' "$files/last-errors.log"
expect '^   Block = 255\b' "$files/last-errors.log"
log="$files/errors.log"
expect 'SCSI Hard Drive 5: Sequential Read Test:test failed, error code: 065003001' "$log"
expect '^   Block = 1000\b' "$log"
expect '^   Unrecovered Read Error' "$log"

# The tape library: tgt's units through the guest's initiator, found by
# the module as a tape drive and a media changer.
grep -qE '^tgt unit [0-9:]+ type 1 sg[0-9]+ "IET" "VIRTUAL-TAPE"$' "$out" || fail "the guest's tape library has no tape drive"
grep -qE '^tgt unit [0-9:]+ type 8 sg[0-9]+ "IET" "VIRTUAL-CHANGER"$' "$out" || fail "the guest's tape library has no changer"
expect '^Ended: Media Changer 1: Force Inventory Passed'
expect '^Ended: Tape Drive 1: Tape WRC Test Aborted'
expect '^stamps before on VT0001 0$'
# With the operator's Yes the write-read-compare passes: its eleven stamps
# are on the loaded tape. The move takes the slot's cartridge to the drive
# and back.
expect '^test TAPE1 Tape WRC Test passed$'
expect '^stamps after on VT0001 11$'
expect '^chosen Slot0 \(1000h\) VT0002 -> Drive0 \(0100h\)'
expect '^status Moving media from Slot0 to Drive0$'
expect '^status Moving media from Drive0 to Slot0$'
expect '^test CHANGER1 Changer Move Media passed$'
grep -A8 '^after the tests$' "$out" | grep -qx 'changer slot 0 1000 1 "VT0002"' || fail "the cartridge is not back in its slot"
finish
