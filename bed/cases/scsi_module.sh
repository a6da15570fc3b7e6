#!/usr/bin/env bash
# The storage test module on the scsi set: every QEMU disk and the kernel's
# debug disk become hard drives with their identity in ACT_CFG.INI; the
# sequential read passes on the clean disks and fails on the debug disk's
# bad block, naming it. The debug disk's VERIFY does not read the medium, so
# the sequential verify passes there: the unit's own answer.
. "$(dirname "$0")/../lib.sh"
in_guest scsi 300 <<GUEST
{
  echo "[Remote Tests]"
  echo "NumberOfTests=6"
  for n in 1 2 3 4 5; do echo "\$n=HDSCSI\$n, Sequential Read Test"; done
  echo "6=HDSCSI5, Sequential Verify Test"
} > VN_RTEST.INI
status=0
"$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "vsldiag status \$status"
cp ACT_CFG.INI errors.log "\$BED_FILES/"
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
for n in 1 2 3 4; do expect "^Hard Drive $n: Sequential Read Test passed"; done
expect '^Ended: Hard Drive 5: Sequential Read Test Failed'
expect '^Ended: Hard Drive 5: Sequential Verify Test Passed'
log="$files/errors.log"
expect 'Hard Drive 5: Sequential Read Test:test failed, error code: 065003001' "$log"
expect '^   Block = 1000\b' "$log"
expect '^   Unrecovered Read Error' "$log"
finish
