#!/usr/bin/env bash
# The storage module on QEMU's SCSI CD-ROMs: the drive with the run's ISO
# disc is a CD-ROM with its identity in ACT_CFG.INI, its table of contents
# and capacity read as the guest's kernel reads them, and the unit ready and
# sequential read tests pass; the drive with an empty tray reports no medium.
# The drive benchmark times its five phases on the disc and posts each
# phase's seconds and KB per second. The data disc plays no audio: the
# audio play and cable tests fail at once, with their own codes.
. "$(dirname "$0")/../lib.sh"
in_guest optical 300 <<GUEST
only_modules SCSI
"$probe" optical
for d in /sys/block/sr*; do echo "kernel \$(basename \$d) \$(cat \$d/device/model | tr -d ' ') sectors \$(cat \$d/size)"; done
{
  echo "[Remote Tests]"
  echo "NumberOfTests=7"
  echo "1=CDROM1, Test Unit Ready"
  echo "2=CDROM1, Sequential Read Test"
  echo "3=CDROM2, Test Unit Ready"
  echo "4=CDROM2, Sequential Read Test"
  echo "5=CDROM1, Drive Benchmarking Tool"
  echo "6=CDROM1, Audio Play Test"
  echo "7=CDROM1, Audio Cable Test"
} > VN_RTEST.INI
status=0
"$bin/vsldiag" -rvn_rtest.ini -glog.txt -eerrors.txt || status=\$?
echo "vsldiag status \$status"
cp ACT_CFG.INI errors.log "\$BED_FILES/"
GUEST
expect_status 0
expect '^vsldiag status 1$'
# The disc: one data track, 2,048-byte blocks, as many as the kernel's
# 512-byte sectors over four; reads of the first and last block pass.
line="$(grep '^optical 0:0:2:0 ' "$out" || true)"
[ -n "$line" ] || fail "the CD-ROM at target 2 was not probed"
[[ "$line" =~ tur\ 1\ 00/00/00\ profile\ 1\ 0008\ toc\ 1\ tracks\ 1\ lead-out\ ([0-9]+)\ capacity\ 1\ last\ ([0-9]+)\ size\ 2048\ read\ 1\ 1$ ]] ||
  fail "the CD-ROM's answers: $line"
lead_out="${BASH_REMATCH[1]:-0}"
last="${BASH_REMATCH[2]:-0}"
sectors="$(grep '^kernel sr[0-9]* VIRTIO-CD sectors ' "$out" | awk '{print $5}')"
[ -n "$sectors" ] && [ "$lead_out" -eq $((sectors / 4)) ] || fail "lead-out $lead_out, the kernel has $sectors sectors"
[ "$last" -eq $((lead_out - 1)) ] || fail "the last block $last is not the lead-out less one"
[ "$lead_out" -ge 5120 ] || fail "the disc holds less than its 10 MB data file"
# The empty tray: not ready, medium not present, no profile.
expect '^optical 0:0:3:0 tur 4 02/3A/0[0-2] profile 1 0000 toc 4 '
cfg="$files/ACT_CFG.INI"
grep -A1 -x '\[CD-ROM / Power Drive 1\]' "$cfg" | grep -qx 'Model=VIRTIO-CD' || fail "CD-ROM 1 is not VIRTIO-CD"
grep -A1 -x '\[CD-ROM / Power Drive 2\]' "$cfg" | grep -qx 'Model=EMPTY-CD' || fail "CD-ROM 2 is not EMPTY-CD"
grep -q '^Type=CDROM$' "$cfg" || fail "no Type=CDROM"
expect '^CDROM 1: Test Unit Ready passed'
expect '^CDROM 1: Sequential Read Test passed'
expect '^CDROM 1: Drive Benchmarking Tool passed'
for phase in "Increasing Sequential" Diverging Random Converging "Decreasing Sequential"; do
  expect "Drive Benchmarking Tool: $phase: [0-9]*\.[0-9]{2} seconds"
  expect "Drive Benchmarking Tool: $phase: [0-9]*\.[0-9]{2} KB/sec"
done
expect 'Drive Benchmarking Tool: Total: [0-9]*\.[0-9]{2} seconds'
grep -E 'Drive Benchmarking Tool: .* KB/sec' "$out" | sed 's/^/benchmark: /' || true
expect '^Ended: CDROM 2: Test Unit Ready Failed'
expect '^Ended: CDROM 2: Sequential Read Test Failed'
log="$files/errors.log"
expect 'CDROM 2: Test Unit Ready:test failed, error code: 066027057' "$log"
expect 'CDROM 2: Sequential Read Test:test failed, error code: 066003057' "$log"
expect 'No Media Is Present' "$log"
expect 'CDROM 1: Audio Play Test:test failed, error code: 066013013' "$log"
expect 'CDROM 1: Audio Cable Test:test failed, error code: 066012005' "$log"
finish
