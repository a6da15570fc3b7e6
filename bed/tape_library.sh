# Sourced in a bed guest: the guest's own tape library. Debian's tgt serves
# one iSCSI target on the guest's loopback with a tape drive (LUN 1, the
# 4 MB tape VT0001 loaded) and a medium changer (LUN 2: transport 0001h,
# four slots from 1000h with VT0002 in the first, the drive as element
# 0100h); the guest's own initiator logs in, and the kernel's st, ch and sg
# drivers take the units. Prints "tgt unit ADAPTER:BUS:TARGET:LUN type T sgN
# "VENDOR" "MODEL"" for each unit of the target (adapter n is the host with
# the n-th lowest number) and sets $tape_sg and $changer_sg (/dev/sgN) and
# $tape_media (the folder of the tape images). Forks are slow under
# emulation, so the waits and the sysfs walk use the shell's own reads.
tape_media=/tmp/tapes
modprobe -a st ch sg crc32c_generic iscsi_tcp
mkdir -p "$tape_media" /run/lock /etc/iscsi /var/run/tgtd
ip link set lo up
for tag in VT0001 VT0002; do
  tgtimg --op new --device-type tape --barcode "$tag" --size 4 --type data --file "$tape_media/$tag" > /dev/null
done
: > "$tape_media/changer"
tgtd -f --iscsi portal=127.0.0.1:3260 > "$tape_media/tgtd.log" 2>&1 &
echo "InitiatorName=iqn.2026-12.test.vsldiag:guest" > /etc/iscsi/initiatorname.iscsi
iscsid -f > "$tape_media/iscsid.log" 2>&1 &
for i in $(seq 100); do [ -S /var/run/tgtd/socket.0 ] && break; sleep 0.1; done
tgt_adm() { tgtadm --lld iscsi --tid 1 "$@"; }
tgt_adm --op new --mode target -T iqn.2026-12.test.vsldiag:library
tgt_adm --op new --mode logicalunit --lun 1 --device-type tape --bstype ssc -b "$tape_media/VT0001"
tgt_adm --op new --mode logicalunit --lun 2 --device-type changer -b "$tape_media/changer"
for p in element_type=1,start_address=1,quantity=1 element_type=2,start_address=4096,quantity=4 \
  element_type=4,start_address=256,quantity=1 element_type=2,address=4096,barcode=VT0002 \
  element_type=4,address=256,tid=1,lun=1 "media_home=$tape_media"; do
  tgt_adm --op update --mode logicalunit --lun 2 --params "$p"
done
tgt_adm --op bind --mode target -I 127.0.0.1
for i in $(seq 100); do iscsiadm -m session 2>&1 | grep -q 'No active sessions' && break; sleep 0.1; done
iscsiadm -m node -o new -T iqn.2026-12.test.vsldiag:library -p 127.0.0.1 > /dev/null
iscsiadm -m node -T iqn.2026-12.test.vsldiag:library -p 127.0.0.1 --login > /dev/null
tgt_hosts=() tgt_host=""
for h in /sys/class/scsi_host/host*; do
  read -r name < "$h/proc_name"
  tgt_hosts+=("${h##*host}")
  [ "$name" = iscsi_tcp ] && tgt_host="${h##*host}"
done
tape_sg="" changer_sg=""
for i in $(seq 100); do
  for d in /sys/bus/scsi/devices/$tgt_host:*; do
    read -r type < "$d/type" 2> /dev/null || continue
    for sg in "$d"/scsi_generic/sg*; do
      case "$type" in
        1) [ -d "$d/scsi_tape" ] && tape_sg="/dev/${sg##*/}" ;;
        8) [ -d "$d/scsi_changer" ] && changer_sg="/dev/${sg##*/}" ;;
      esac
    done
  done
  [ -n "$tape_sg" ] && [ -n "$changer_sg" ] && [ -c "$tape_sg" ] && [ -c "$changer_sg" ] && break
  sleep 0.1
done
a=0
for n in $(printf '%s\n' "${tgt_hosts[@]}" | sort -n); do [ "$n" = "$tgt_host" ] && break; a=$((a + 1)); done
for d in /sys/bus/scsi/devices/$tgt_host:*; do
  IFS=: read -r h c t l <<< "${d##*/}"
  read -r type < "$d/type"; read -r v < "$d/vendor"; read -r m < "$d/model"
  sg=("$d"/scsi_generic/sg*)
  echo "tgt unit $a:$c:$t:$l type $type ${sg[0]##*/} \"$v\" \"$m\""
done
