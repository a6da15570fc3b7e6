#!/usr/bin/env bash
# The SCSI library on three adapters of other makers and the kernel's own
# debug disk: discovery finds every unit the guest's sysfs lists, with the
# same INQUIRY strings; every disk answers the common commands (as far as
# QEMU's models do); the debug disk's bad block is a MEDIUM ERROR.
. "$(dirname "$0")/../lib.sh"
in_guest scsi 300 <<GUEST
# Adapter n is the host with the n-th lowest number.
hosts=(\$(ls /sys/class/scsi_host | sed 's/^host//' | sort -n))
index() { local i; for i in "\${!hosts[@]}"; do [ "\${hosts[i]}" = "\$1" ] && echo \$i; done; }
trim() { local s="\$1"; echo "\${s%"\${s##*[! ]}"}"; }
for d in /sys/bus/scsi/devices/[0-9]*:*; do
  IFS=: read -r h c t l <<< "\$(basename \$d)"
  echo "sysfs unit \$(index \$h):\$c:\$t:\$l type \$(cat \$d/type) \"\$(trim "\$(cat \$d/vendor)")\" \"\$(trim "\$(cat \$d/model)")\" \"\$(cat \$d/rev)\""
  if [ "\$(cat /sys/class/scsi_host/host\$h/proc_name)" = scsi_debug ]; then debug="\$(index \$h):\$c:\$t:\$l"; fi
done
"$probe" scsi scsi-read "\$debug" 999 scsi-read "\$debug" 1000 scsi-read "\$debug" 1003
# What the kernel's disk driver was told when it tried the units.
dmesg | grep -E '^\[ *[0-9.]+\] sd [0-9:]+: \[sd[a-z]+\] (Unit Not Ready|Add\. Sense)' | sed 's/^\[[^]]*\] /kernel /'
GUEST
expect_status 0
units="$(grep '^scsi unit ' "$out" | sed 's/^scsi //' | sort)"
listed="$(grep '^sysfs unit ' "$out" | sed 's/^sysfs //' | sort)"
[ -n "$listed" ] && [ "$units" = "$listed" ] || fail "discovery found other units than sysfs lists:
$(diff <(echo "$listed") <(echo "$units"))"
[ "$(echo "$units" | wc -l)" -eq 7 ] || fail "not the 7 units of the set"
# The set's units: LSI (sym53c8xx, host 0), MegaRAID (its logical drives on
# bus 2), virtio-scsi, the debug disk.
expect '^scsi adapters 4$'
expect '^scsi adapter 1 buses 3$'
expect '^scsi unit 0:0:1:0 type 0 "BEDLSI" "LSI-DISK-0" "L1\.0"$'
expect '^scsi unit 0:0:4:0 type 5 "BEDLSI" "LSI-CD" "C1\.0"$'
expect '^scsi unit 1:2:0:0 type 0 "BEDMR" "MR-DISK-0" "M1\.0"$'
expect '^scsi unit 2:0:0:0 type 0 "BEDVIO" "VIRTIO-DISK-0" "V1\.0"$'
expect '^scsi unit 2:0:3:0 type 0 "BEDVIO" "VIRTIO-DISK-1" "V1\.1"$'
expect '^scsi unit 2:0:5:0 type 5 "BEDVIO" "VIRTIO-CD" "C2\.0"$'
expect '^scsi unit 3:0:0:0 type 0 "Linux" "scsi_debug" "[0-9]{4}"$'
ok='tur 1 00/00/00 inquiry 1 "[^"]*" capacity 1'
expect "^scsi disk 0:0:1:0 $ok blocks 16384 size 512 modesense 1 length [0-9]+ read 1 1 serial \"BEDLD0001\"$"
# QEMU's MegaRAID model fails every command that moves no data with
# HARDWARE ERROR 44/00, and the kernel's disk driver is told the same: the
# library must pass on what the unit answered.
expect "^scsi disk 1:2:0:0 tur 4 04/44/00 inquiry 1 \"[^\"]*\" capacity 1 blocks 16384 size 512 modesense 1 length [0-9]+ read 1 1 serial \"BEDMD0001\"$"
expect '^kernel sd 1:2:0:0: \[sd[a-z]+\] Add\. Sense: Internal target failure$'
! grep '^kernel ' "$out" | grep -qv '^kernel sd 1:2:0:0: ' || fail "the kernel found other units not ready than the MegaRAID disk"
expect "^scsi disk 2:0:0:0 $ok blocks 32768 size 512 modesense 1 length [0-9]+ read 1 1 serial \"BEDVD0001\"$"
expect "^scsi disk 2:0:3:0 $ok blocks 16384 size 512 modesense 1 length [0-9]+ read 1 1 serial \"BEDVD0002\"$"
expect "^scsi disk 3:0:0:0 $ok blocks 16384 size 512 modesense 1 length [0-9]+ read 1 1 "
# Blocks 1000-1003 are bad, 999 is not.
expect '^scsi read 3:0:0:0 lba 999 status 1 '
expect '^scsi read 3:0:0:0 lba 1000 status 4 sense 03/11/00$'
expect '^scsi read 3:0:0:0 lba 1003 status 4 sense 03/11/00$'
finish
